// Checks and tables both engines apply to the connection settings.
#pragma once

#include <QString>

#include <termios.h>

namespace varkul::engine {

// "00:1A:7D:DA:71:13" or with "-": an AT modem named by its Bluetooth address.
bool isBluetoothAddress(const QString& text);

// A SIM PIN code: 4 to 8 digits and nothing else (it goes inside an AT+CPIN command).
bool isPinCode(const QString& pin);

// The terminal speed for a line speed in bits per second; fallback for 0 and
// for a speed the table lacks.
speed_t serialSpeed(int baud, speed_t fallback);

}  // namespace varkul::engine
