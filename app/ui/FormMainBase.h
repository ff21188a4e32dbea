// The main window's shared parts: what other parts of the application read
// and write directly (page stack, header strip, status-bar labels, timers,
// flags, send state). TFormMain derives from it and adds the behaviour
// (creation, first showing, navigation, page change, closing).
//
// Pages and windows get it through their constructors. Tests of a page can
// construct a FormMainBase on its own: it has every control and timer, but
// its page-change step does nothing.
#pragma once

#include "HeaderStrip.h"
#include "Page.h"
#include "Windows.h"

#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>

#include <functional>

class TKylixSMS;
namespace varkul {
class Store;
}
namespace varkul::sending {
class SendSettings;
}

namespace varkul::ui {

class FormMainBase : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 924;
    static constexpr int kClientHeight = 613;

    explicit FormMainBase(QWidget* parent = nullptr);
    ~FormMainBase() override;

    // --- owned objects (created by TFormMain; a test may set its own) ---------
    TKylixSMS* KylixSMS = nullptr;   // the modem control
    varkul::Store* store = nullptr;  // both databases, their table views and the group list
    // The application's other windows (filled by the program entry).
    Windows windows;

    // --- page stack -------------------------------------------------------
    QStackedWidget* PageControl1 = nullptr;
    // Puts `page` into slot `id` of the stack (replacing what was there).
    void setPage(PageId id, QWidget* page);
    QWidget* page(PageId id) const;
    // Makes a page current. Does not run the page-change step by itself;
    // callers that want it call PageControl1Change() afterwards.
    void setCurrentPage(PageId id);
    PageId currentPage() const;
    // The page-change step (TFormMain fills it in).
    virtual void PageControl1Change() {}

    // --- header strip and status bar ---------------------------------------
    HeaderStrip* header = nullptr;
    QLabel* e1 = nullptr;       // Solar Hijri day, two digits
    QLabel* e2 = nullptr;       // Solar Hijri month, two digits
    QLabel* e3 = nullptr;       // Solar Hijri year
    QLabel* es = nullptr;       // clock "hh:mm"
    QLabel* Label60 = nullptr;  // Gregorian date
    QLabel* callLabel = nullptr;  // the last incoming call: who called, and when
    QLabel* versionLabel = nullptr;  // "Varkul  6.0 "
    QWidget* statusBar = nullptr;

    // --- timers (all on the user-interface thread) --------------------------
    QTimer* Timer1 = nullptr;   //    650 ms, off: activity marker (connection page)
    QTimer* Timer3 = nullptr;   // 60 000 ms, on:  device refresh (connection page)
    QTimer* Timer4 = nullptr;   // 45 000 ms, on:  status-bar clock
    QTimer* Timer5 = nullptr;   //      3 ms, off: fade-in
    QTimer* Timer6 = nullptr;   //      3 ms, off: fade-out, then close
    QTimer* Timer7 = nullptr;   // 12 000 ms, off, single run: received-part merge window
    QTimer* Timer8 = nullptr;   //     30 ms, off: About page, brightening
    QTimer* Timer9 = nullptr;   //     30 ms, off: About page, darkening
    QTimer* Timer10 = nullptr;  //     80 ms, off: About page, typing

    // --- flags and shared values --------------------------------------------
    QString programFolder;      // folder of the executable, trailing '/'
    bool firstShow = false;     // set at creation, cleared after the first showing
    bool webVisited = false;    // the web page has been current during this run

    // The send's settings and the operation date and time: the settings and
    // sending pages edit it, the status bar (e1, e2, e3, es) shows its date
    // and time, a send reads it. Made with the window.
    varkul::sending::SendSettings* sendSettings = nullptr;

    // Send state shared by the send engine and the progress dialog.
    bool CancelRequested = false;
    bool SendDone = false;
    bool SendOk = true;
    QString SendText;
    // The window's close (its close button, a logout, SIGTERM) while a send
    // runs: the send ends as a cancellation and the window closes after it.
    // True when a running send took the close over (set by the window's sender).
    std::function<bool()> endSendAndClose;
    // The same while a backup or restore copies: the window closes once the copy is
    // done (set by the backup page).
    std::function<bool()> finishCopyAndClose;

    // --- window opacity (0..255); the window's opacity follows it ------------
    int alphaBlendValue() const { return alpha_; }
    void setAlphaBlendValue(int value);

    // The titled message box, on top of this window.
    QMessageBox::StandardButton MessageDlgTitle(const QString& title, const QString& message,
                                                QMessageBox::StandardButtons buttons, int helpContext = 0);

private:
    int alpha_ = 255;
};

}  // namespace varkul::ui
