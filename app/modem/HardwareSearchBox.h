// Hardware search box: shown (not modally) while the connection page searches
// the ports. Fixed frame without caption or border icons, always on top,
// centred on the desktop. Three vertical bars advance every 40 ms while the
// box is shown (steps 10, 7 and 4, starting again from empty after passing
// the end); the search itself runs in the modem control's waits, which keep
// the timer and the Cancel button alive.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;           // "سیستم در حال جستجوی سخت افزار است"
    QLabel* Label2 = nullptr;           // "... لطفا چند لحظه منتظر بمانید"
    QProgressBar* ProgressBar1 = nullptr;  // step 10
    QProgressBar* ProgressBar2 = nullptr;  // step 7
    QProgressBar* ProgressBar3 = nullptr;  // step 4
    QPushButton* Button1 = nullptr;     // "انصراف"
    QTimer* Timer1 = nullptr;           // 40 ms, runs while the box is shown

    // Shows the box centred on the desktop (not modally) and paints it at once.
    void popUp();

    void Timer1Timer();
    // Cancel: tells the search to stop and closes the box. Escape does the
    // same. The search itself closes the box with hide(), which cancels nothing.
    void Button1Click();
    void reject() override;

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
