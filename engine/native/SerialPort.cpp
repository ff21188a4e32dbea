/*
 * Opens a serial device in raw mode with one stop bit, no parity and no flow control, and keeps
 * its descriptor non-blocking, so that write and read do their own waiting with poll up to a
 * timeout. The port is held in exclusive mode while open and released on close. An optional
 * append-only log records every byte that goes each way, with a time and with PIN digits masked.
 * close() also ends the log, so setLog has to be called after open.
 */
#include "SerialPort.h"

#include "ConnectionChecks.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace varkul::engine::native {

namespace {

// Clamped at 0 because poll with a negative timeout waits forever, while 0 only checks and returns
// at once.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

bool SerialPort::open(const QString& path, int baud, QString* reason) {
    // Releases any earlier descriptor and also closes any log set before this call.
    close();
    const QByteArray native = path.toLocal8Bit();
    // O_NOCTTY keeps the modem from becoming the controlling terminal, and O_NONBLOCK keeps open
    // and read from waiting on the line.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (reason) *reason = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios tio{};
    // tcgetattr fails on anything that is not a terminal device, so the descriptor is closed and
    // the call fails.
    if (tcgetattr(fd, &tio) != 0) {
        if (reason) *reason = QStringLiteral("%1 is not a serial port").arg(path);
        ::close(fd);
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns on the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;  // with O_NONBLOCK: "no data" is EAGAIN, and 0 bytes means hang-up
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, serialSpeed(baud, B115200));
    cfsetospeed(&tio, serialSpeed(baud, B115200));
    tcsetattr(fd, TCSANOW, &tio);
    ioctl(fd, TIOCEXCL);  // keep other programs off the modem while we use it
    // Drops whatever was queued before the open, so the first answer is not mixed with stale
    // bytes.
    tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return true;
}

void SerialPort::setLog(const QString& path) {
    if (log_) std::fclose(log_);
    log_ = path.isEmpty() ? nullptr : std::fopen(path.toLocal8Bit().constData(), "a");
}

void SerialPort::log(const char* direction, const char* data, qsizetype size) {
    if (!log_) return;
    QByteArray text(data, size);
    const qsizetype pin = text.indexOf("+CPIN=");
    // Everything after "+CPIN=" in this chunk is replaced: AT+CPIN="1234"\r is logged as
    // AT+CPIN="****"\r.
    if (pin >= 0) text = text.left(pin + 6) + "\"****\"\r";
    QByteArray shown;
    for (char c : text) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (uchar(c) < 0x20 || uchar(c) == 0x7F) shown += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else shown += c;
    }
    // Milliseconds since the epoch, written as seconds.milliseconds: 5123 ms gives "5.123".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(log_, "%lld.%03lld %s %s\n", (long long)(ms / 1000), (long long)(ms % 1000), direction, shown.constData());
    // Flushed after each line so the file is current even while the port stays open.
    std::fflush(log_);
}

void SerialPort::close() {
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
    if (fd_ >= 0) {
        // Ends the exclusive mode before the descriptor goes.
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
}

bool SerialPort::write(const QByteArray& bytes, int timeoutMs) {
    if (fd_ < 0) return false;
    // One deadline covers the whole buffer, so partial writes do not each get the full timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // Logs only the bytes the driver actually took.
            log("->", bytes.constData() + done, n);
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd_, POLLOUT, 0};
        // Waits until the line can take more; 0 means the deadline passed with bytes still
        // unwritten.
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r == 0) return false;
        if (r < 0 && errno != EINTR) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

qsizetype SerialPort::read(char* buffer, qsizetype capacity, int timeoutMs) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size_t(capacity));
        if (n > 0) {
            log("<-", buffer, n);
            return n;
        }
        // With VMIN 1 on a non-blocking descriptor, an empty queue gives EAGAIN, so a 0 return is
        // a hang-up.
        if (n == 0) return -1;  // hang-up: the device went away
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // A timeout of 0 or less only checks: nothing waiting gives 0.
        if (timeoutMs <= 0) return 0;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r == 0) return 0;
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A hang-up that still has POLLIN set has bytes left to drain, so it is read first.
        if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) return -1;
        // The next pass reads the data; if it still gets EAGAIN, it returns 0 rather than waiting
        // a second time.
        timeoutMs = 0;  // data is there: read it without waiting again
    }
}

}  // namespace varkul::engine::native
