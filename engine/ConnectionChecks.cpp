/*
 * Checks on connection settings: whether a text is a Bluetooth address, whether a PIN is 4 to 8
 * digits, and which termios speed constant matches a baud rate, with a fallback the caller
 * chooses.
 */
#include "ConnectionChecks.h"

#include <QRegularExpression>

namespace varkul::engine {

bool isBluetoothAddress(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}$"));
    // Blanks around the address are trimmed first; a PIN below is matched as given, with no
    // trimming.
    return address.match(text.trimmed()).hasMatch();
}

bool isPinCode(const QString& pin)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
    return digits.match(pin).hasMatch();
}

speed_t serialSpeed(int baud, speed_t fallback)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    // 0, 14400 or any other rate the table lacks returns the caller's fallback.
    default: return fallback;
    }
}

}  // namespace varkul::engine
