// Wait box: fixed frame without border icons, always on top, centred over
// the main window, a picture and the text "... لطفا کمی منتظر بمانید ".
// It has no behaviour of its own: a page shows it (not modally) before a long
// modem operation with popUp() and closes it afterwards with close().
#pragma once

#include <QDialog>
#include <QLabel>

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // `mainWindow`: what popUp() centres over when given nothing.
    explicit TForm4(QWidget* mainWindow = nullptr, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;

    // Shows the box centred over `over` (the main window when null) and paints
    // it at once, so it is visible while the caller blocks on the modem.
    void popUp(QWidget* over = nullptr);

private:
    QWidget* mainWindow_ = nullptr;
};
