// Splash window: borderless, 456 x 330, centred on the screen, one picture.
// Its own timer (2 500 ms, started when the window is shown) stops itself and
// closes the window; shown modally it therefore stays 2.5 seconds.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QTimer* Timer1 = nullptr;  // 2 500 ms, single run

    void Timer1Timer();

    // Shows the window modally until its timer closes it. Unlike QDialog::exec
    // it cannot miss a close that happens before its loop starts.
    int exec() override;

protected:
    void showEvent(QShowEvent* e) override;
};
