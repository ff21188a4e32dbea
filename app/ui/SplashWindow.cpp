/*
 * Shows the splash picture in a frameless dialog and closes it on a timer. showEvent centres the
 * window and starts Timer1, and Timer1Timer stops the timer and closes the window. exec() waits in
 * a local event loop for the finished signal that the close produces.
 */
#include "SplashWindow.h"

#include "Look.h"
#include "Pictures.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

TForm3::TForm3(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form3"));
    setFixedSize(456, 330);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    const QPixmap pix = varkul::ui::picture(QStringLiteral("splash"), size());
    if (pix.isNull()) {
        // Missing picture: a plain green card with the product name.
        Image1->setAutoFillBackground(true);
        QPalette pal = Image1->palette();
        pal.setColor(QPalette::Window, QColor(0x2f, 0x5a, 0x3a));
        pal.setColor(QPalette::WindowText, Qt::white);
        Image1->setPalette(pal);
        Image1->setFont(varkul::ui::persianFont(28, true));
        Image1->setAlignment(Qt::AlignCenter);
        Image1->setText(QStringLiteral("VARKUL"));
    } else {
        Image1->setPixmap(pix);
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(2500);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
}

void TForm3::Timer1Timer()
{
    // Timer1 repeats, so stopping it here makes it close the window only once per showing.
    Timer1->stop();
    close();
}

void TForm3::showEvent(QShowEvent* e)
{
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(e);
    // start() restarts a running timer, so each showing gets the full 2500 ms.
    Timer1->start();
}

int TForm3::exec()
{
    QEventLoop loop;
    // Connected before show(), so a finished signal emitted while showing still quits the loop.
    const auto done = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    setModal(true);
    show();
    if (!Timer1->isActive())
        Timer1->start();
    // If the window has already closed, entering the loop would wait for a finished signal that
    // has already passed.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    disconnect(done);
    return result();
}
