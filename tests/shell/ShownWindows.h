// For tests that drive the application's real windows: the main window shown
// and its first showing run through (the splash shortened, the start-up timer
// done); when the program would end, the test's event loop ends.
#pragma once

#include "MainWindow.h"
#include "Pages.h"
#include "ui/SplashWindow.h"

#include <QCoreApplication>

inline TFormMain* showPastFirstShowing(AppWindows& windows)
{
    TFormMain* m = windows.main();
    m->windows.Form3->Timer1->setInterval(10);
    m->show();
    m->FormShow();
    while (m->Timer5->isActive())
        m->Timer5Timer();
    QObject::connect(m, &TFormMain::finished, [] { QCoreApplication::exit(0); });
    return m;
}
