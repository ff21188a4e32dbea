// A small tmpfs of its own for a test that needs a full disk. Mounting needs
// root (CI runs as root); where it cannot be mounted, mounted() is false and
// why() says so, and the test skips with that text.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        QByteArray templ = QDir::tempPath().toLocal8Bit() + "/varkul-disk-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            m_why = QStringLiteral("no temporary folder: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_path = QString::fromLocal8Bit(templ);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", templ.constData(), "tmpfs", 0, options.c_str()) != 0) {
            m_why = QStringLiteral("a tmpfs cannot be mounted here (%1); the full-disk test is skipped")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::rmdir(templ.constData());
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        if (!m_path.isEmpty())
            ::rmdir(QFile::encodeName(m_path).constData());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }  // without a trailing separator

    // Writes a filler file until the disk takes no more.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return;
        const std::string chunk(4096, 'x');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        while (::write(fd, chunk.data(), 1) > 0) {
        }
        ::close(fd);
    }
    // Makes room again.
    void release() { QFile::remove(filler()); }

private:
    QString filler() const { return m_path + QStringLiteral("/filler"); }
    QString m_path, m_why;
    bool m_mounted = false;
};
