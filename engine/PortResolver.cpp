/*
 * Turns an operator's "PORT, SPEED" into a device path and speed, mapping COMn either to a link in
 * a ports folder or to the n-th serial device found in /dev. isTerminalDevice then checks that a
 * path names a terminal before an engine opens it.
 */
#include "PortResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace varkul::engine {

namespace {
QString portsFolder()
{
    // The environment variable wins over a ports folder beside the application, even when it names
    // no existing folder.
    const QString env = qEnvironmentVariable("VARKUL_PORTS_DIR");
    if (!env.isEmpty())
        return env;
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/ports");
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return {};
}

QStringList devicesWithPrefix(const QString& prefix)
{
    QDir dev(QStringLiteral("/dev"));
    QStringList names = dev.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files);
    QList<QPair<int, QString>> numbered;
    for (const QString& n : names) {
        bool ok = false;
        // Names whose rest is not a number are skipped; sorting by number puts ttyUSB2 before
        // ttyUSB10.
        const int num = n.mid(prefix.size()).toInt(&ok);
        if (ok)
            numbered.append({num, QStringLiteral("/dev/") + n});
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList out;
    for (const auto& p : numbered)
        out << p.second;
    return out;
}
}  // namespace

QStringList serialDevicesInOrder()
{
    // COM numbers count ttyUSB devices first, then ttyACM, then rfcomm; e.g. ttyUSB0, ttyUSB1,
    // ttyACM0 make COM3 /dev/ttyACM0.
    return devicesWithPrefix(QStringLiteral("ttyUSB")) + devicesWithPrefix(QStringLiteral("ttyACM"))
        + devicesWithPrefix(QStringLiteral("rfcomm"));
}

QString comPortDevice(int n)
{
    if (n < 1)
        return {};
    const QString folder = portsFolder();
    // Once a ports folder is in use, a missing comN link yields no device rather than falling back
    // to the /dev scan.
    if (!folder.isEmpty()) {
        const QString link = folder + QStringLiteral("/com") + QString::number(n);
        return QFileInfo::exists(link) ? link : QString();
    }
    const QStringList devices = serialDevicesInOrder();
    return n <= devices.size() ? devices.at(n - 1) : QString();
}

ResolvedPort resolvePort(const QString& parameter)
{
    ResolvedPort r;
    const int comma = parameter.indexOf(QLatin1Char(','));
    const QString port = (comma < 0 ? parameter : parameter.left(comma)).trimmed();
    // A speed that is not a number becomes 0, as when none is given.
    if (comma >= 0)
        r.speed = parameter.mid(comma + 1).trimmed().toInt();
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(port);
    // A port that is not COMn passes through unchanged, such as a device path or a Bluetooth
    // address.
    r.device = m.hasMatch() ? comPortDevice(m.captured(1).toInt()) : port;
    return r;
}

bool isTerminalDevice(const QString& device, QString* reason)
{
    // Only absolute paths are checked; anything else, such as a Bluetooth address, is accepted
    // here.
    if (!device.startsWith(QLatin1Char('/')))
        return true;
    const QByteArray path = QFile::encodeName(device);
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0) {
        *reason = QStringLiteral("cannot open %1 (%2)").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool terminal = false;
    if (S_ISCHR(st.st_mode)) {
        // Non-blocking open avoids waiting on carrier detect, and O_NOCTTY keeps the port from
        // becoming this process's controlling terminal.
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *reason = QStringLiteral("cannot open %1 (%2)").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        termios t = {};
        terminal = ::isatty(fd) && ::tcgetattr(fd, &t) == 0;
        ::close(fd);
    }
    // Regular files, folders and character devices that are not terminals all fail with the same
    // reason.
    if (!terminal)
        *reason = QStringLiteral("%1 is not a serial port (not a terminal device)").arg(device);
    return terminal;
}

}  // namespace varkul::engine
