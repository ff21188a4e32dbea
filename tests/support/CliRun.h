// What a command-line run ended with, for the tests that start varkul-cli as
// a process of its own.
#pragma once

#include <QProcess>
#include <QString>

struct CliRun {
    int code = -1;  // -1 when the process did not end by itself within the wait
    QString out, err;
};

// Waits up to ms for a started process and takes what it printed.
inline CliRun finished(QProcess& p, int ms = 60000)
{
    CliRun r;
    if (p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
