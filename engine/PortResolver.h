// Where a connection parameter "PORT, SPEED" points on this system.
//
// PORT may be a device path (/dev/ttyUSB0), a Bluetooth address
// (00:11:22:33:44:55) or COMn. COMn is found like this:
//   1. If the environment variable VARKUL_PORTS_DIR names a folder, or else
//      the program folder holds a folder "ports", COMn is the entry "comN"
//      there (usually a symbolic link to the device); no entry, no port.
//   2. Otherwise COMn is the n-th device of /dev/ttyUSB*, then /dev/ttyACM*,
//      then /dev/rfcomm*, each group in numeric order: with one USB modem,
//      COM1 is /dev/ttyUSB0 (or /dev/ttyACM0).
#pragma once

#include <QString>
#include <QStringList>

namespace varkul::engine {

struct ResolvedPort {
    QString device;  // empty when PORT names no device
    int speed = 0;   // 0 when no speed was given
};

ResolvedPort resolvePort(const QString& parameter);
// The device COMn stands for, empty when there is none.
QString comPortDevice(int n);
// The devices of rule 2 above, in their order.
QStringList serialDevicesInOrder();
// True when device (a path) is a terminal device, such as a serial port, or
// is no path at all (a Bluetooth address); otherwise false with the reason.
// Engines write AT commands to what they open: nothing else may be opened.
bool isTerminalDevice(const QString& device, QString* reason);

}  // namespace varkul::engine
