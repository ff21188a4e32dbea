// The systemd user units that run the due scheduled sends every minute, even
// while the window is closed: varkul-schedule.timer and varkul-schedule.service.
// The Debian package ships the same units (running /usr/bin/varkul-cli on the
// user's data folder) for users who enable them.
#pragma once

#include <QString>
#include <QStringList>

namespace varkul::schedule {

inline const QString kTimerUnit = QStringLiteral("varkul-schedule.timer");
inline const QString kServiceUnit = QStringLiteral("varkul-schedule.service");

// The user's unit folder: $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/).
QString userUnitFolder();
// The timer's text, and the service's for a command line (each argument quoted
// for systemd).
QString timerUnitText();
QString serviceUnitText(const QStringList& command);

// Writes both units into userUnitFolder() for `program schedule run-due --folder
// folder` and enables the timer (systemctl --user). False with *message when
// there is no systemd (nothing is written) or enabling failed (the files stay);
// on success *message says what was done.
bool installUserUnits(const QString& program, const QString& folder, QString* message);
// Disables the timer and removes both units. False with *message on failure.
bool uninstallUserUnits(QString* message);

}  // namespace varkul::schedule
