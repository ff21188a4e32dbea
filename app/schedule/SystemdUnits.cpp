/*
 * Writes and removes the two systemd user units that run the scheduled sends. installUserUnits
 * finds systemctl, makes the user unit folder and writes the service unit, whose ExecStart is
 * built from the program and folder by serviceUnitText and quoted, and then the timer unit. It
 * then reloads systemd and enables the timer. uninstallUserUnits works in reverse order. Every
 * step reports failure through a message string.
 */
#include "SystemdUnits.h"

#include "SystemdUnitTexts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace varkul::schedule {

namespace {

// One argument of ExecStart: quoted, with backslashes, quotes and the
// specifier sign escaped.
QString quoted(QString arg)
{
    // Backslashes are doubled first, so the backslashes added for quotes below are not doubled
    // again; for example, a"b%c becomes "a\"b%%c".
    arg.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    arg.replace(QLatin1Char('"'), QLatin1String("\\\""));
    arg.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + arg + QLatin1Char('"');
}

bool writeFile(const QString& path, const QString& text, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any earlier unit file unchanged.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Runs systemctl --user with args; false with *error (its own words) on failure.
bool systemctl(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--user")} + args);
    // Waits up to 60 seconds. A timeout, a crash or a nonzero exit code all count as failure.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // When systemctl printed nothing to stderr, for example because it could not be started,
        // QProcess's own error text is used instead.
        if (error->isEmpty())
            *error = p.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString userUnitFolder()
{
    // With XDG_CONFIG_HOME unset, a home of /home/u gives /home/u/.config/systemd/user/.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user/");
}

QString timerUnitText()
{
    return QString::fromUtf8(kTimerUnitText);
}

QString serviceUnitText(const QStringList& command)
{
    QStringList words;
    for (const QString& a : command)
        words << quoted(a);
    // Each argument is quoted separately and joined with spaces, so a folder path containing
    // spaces stays one argument of ExecStart.
    return QString::fromUtf8(kServiceUnitTemplate).replace(QStringLiteral("@EXEC_START@"), words.join(QLatin1Char(' ')));
}

bool installUserUnits(const QString& program, const QString& folder, QString* message)
{
    const QString ctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (ctl.isEmpty()) {
        *message = QStringLiteral("systemd is not available here (no systemctl): nothing was installed; the window "
                                  "runs the due entries while it is open, or run varkul-cli schedule run-due "
                                  "every minute by other means");
        return false;
    }
    const QString dir = userUnitFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) {
        *message = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    QString error;
    // The service is written before the timer, so the timer never points at a missing service. If
    // the timer write fails, the service file stays.
    if (!writeFile(dir + kServiceUnit,
                   serviceUnitText({program, QStringLiteral("schedule"), QStringLiteral("--folder"), folder,
                                    QStringLiteral("run-due")}),
                   &error) ||
        !writeFile(dir + kTimerUnit, timerUnitText(), &error)) {
        *message = error;
        return false;
    }
    // daemon-reload must come first, or systemd would not see the new or changed files when enable
    // runs.
    if (!systemctl(ctl, {QStringLiteral("daemon-reload")}, &error) ||
        !systemctl(ctl, {QStringLiteral("enable"), QStringLiteral("--now"), kTimerUnit}, &error)) {
        *message = QStringLiteral("the units are in %1, but systemd did not enable them (%2); once a user session "
                                  "runs: systemctl --user enable --now %3")
                       .arg(dir, error, kTimerUnit);
        return false;
    }
    *message = QStringLiteral("%1 runs the due entries every minute (units in %2)").arg(kTimerUnit, dir);
    return true;
}

bool uninstallUserUnits(QString* message)
{
    const QString dir = userUnitFolder();
    const QString ctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    QString error;
    // A timer that is not enabled (or no user session) is no failure here.
    if (!ctl.isEmpty())
        systemctl(ctl, {QStringLiteral("disable"), QStringLiteral("--now"), kTimerUnit}, &error);
    for (const QString& unit : {kTimerUnit, kServiceUnit}) {
        QFile f(dir + unit);
        if (f.exists() && !f.remove()) {
            *message = QStringLiteral("cannot remove %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
    }
    // The reload runs after removal so that systemd forgets the deleted units.
    if (!ctl.isEmpty())
        systemctl(ctl, {QStringLiteral("daemon-reload")}, &error);
    *message = QStringLiteral("%1 and %2 are removed from %3").arg(kTimerUnit, kServiceUnit, dir);
    return true;
}

}  // namespace varkul::schedule
