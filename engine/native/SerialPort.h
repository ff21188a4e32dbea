// A serial line to the modem: a COM port, USB serial or Bluetooth serial
// (rfcomm) device, opened raw and read without blocking.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace varkul::engine::native {

class Transport {
public:
    virtual ~Transport() = default;
    // Writes every byte before the timeout; false when the line is gone or stays blocked.
    virtual bool write(const QByteArray& bytes, int timeoutMs) = 0;
    // Waits at most timeoutMs for bytes: the count read, 0 when none came,
    // -1 when the line is gone.
    virtual qsizetype read(char* buffer, qsizetype capacity, int timeoutMs) = 0;
};

class SerialPort : public Transport {
public:
    SerialPort() = default;
    ~SerialPort() override { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool open(const QString& path, int baud, QString* reason);
    // Appends every byte written and read to this file, with times (PIN codes masked); "" stops.
    void setLog(const QString& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    bool write(const QByteArray& bytes, int timeoutMs) override;
    qsizetype read(char* buffer, qsizetype capacity, int timeoutMs) override;

private:
    void log(const char* direction, const char* data, qsizetype size);

    int fd_ = -1;
    std::FILE* log_ = nullptr;
};

}  // namespace varkul::engine::native
