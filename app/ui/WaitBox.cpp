/*
 * Builds the non-modal wait box and places it. The constructor lays out the picture and the text
 * on the money-green ground. popUp() centres the box over a window or the primary screen and gets
 * it painted before returning.
 */
#include "WaitBox.h"

#include "Look.h"
#include "Pictures.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

TForm4::TForm4(QWidget* mainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Varkul"));
    setFixedSize(330, 120);
    setModal(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);

    // Picture on the right, text to its left (right-to-left reading order).
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // With width 330 the picture spans x 226 to 321, and the label below spans x 8 to 217.
    Image1->setGeometry(width() - 104, 12, 96, 96);
    Image1->setPixmap(varkul::ui::picture(QStringLiteral("wait"), QSize(96, 96)));

    Label1 = new QLabel(QStringLiteral("... لطفا کمی منتظر بمانید "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(varkul::ui::persianFont(11, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(8, 12, width() - 120, 96);
}

void TForm4::popUp(QWidget* over)
{
    if (!over)
        over = mainWindow_;
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    repaint();
    // User input stays queued, so no click reaches the application while the box is being painted.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
