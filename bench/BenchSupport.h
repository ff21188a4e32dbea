// Measuring helpers the benchmarks share.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

namespace bench {

// Resident memory of this process in KB (0 where /proc is missing).
inline long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

inline double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Lets the page lay out and paint as it would on screen.
inline void settle(QWidget* w)
{
    QApplication::processEvents();
    w->repaint();
    QApplication::processEvents();
}

}  // namespace bench
