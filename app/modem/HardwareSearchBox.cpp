/*
 * Builds and runs the hardware search box, a frameless, always-on-top, non-modal dialog with two
 * right-aligned labels, three vertical bars and a Cancel button. The constructor lays out the
 * widgets and wires Button1 and Timer1. popUp centres the box on the primary screen and paints it
 * at once. showEvent starts the 40 ms timer and hideEvent stops it, so the bars move only while
 * the box is visible. Cancel, and Escape through reject, emit cancelRequested and then hide the
 * box.
 */
#include "HardwareSearchBox.h"

#include "ui/Look.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Makes one empty vertical bar with range 0..100, no percentage text, a fixed 14×64 size and a
// green style; all three bars come from here.
QProgressBar* bar(QWidget* parent, const char* name)
{
    auto* b = new QProgressBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setOrientation(Qt::Vertical);
    b->setRange(0, 100);
    b->setValue(0);
    b->setTextVisible(false);
    b->setFixedSize(14, 64);
    b->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #2f5a3a; border-radius: 3px; background: #eef5ee; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #8fd19e, stop:1 #2e8b57); }"));
    return b;
}

// One step of a bar: past the end it starts again from empty.
void stepIt(QProgressBar* b, int step)
{
    const int next = b->value() + step;
    // The bar wraps to empty rather than clamping. With step 7, a bar at 98 would reach 105, so it
    // drops to 0. A bar at 93 reaches exactly 100 and shows full for one tick.
    b->setValue(next > b->maximum() ? b->minimum() : next);
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString());
    setModal(false);
    // The layout below must fit this fixed 360×150 box.
    setFixedSize(360, 150);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);
    // A frame of its own, since the window has none.
    setStyleSheet(QStringLiteral("TForm2 { border: 2px solid #2f5a3a; }"));

    Label1 = new QLabel(QStringLiteral("سیستم در حال جستجوی سخت افزار است"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(varkul::ui::persianFont(11, true));
    Label2 = new QLabel(QStringLiteral("... لطفا چند لحظه منتظر بمانید"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(varkul::ui::persianFont(10));
    for (QLabel* l : {Label1, Label2})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ProgressBar1 = bar(this, "ProgressBar1");
    ProgressBar2 = bar(this, "ProgressBar2");
    ProgressBar3 = bar(this, "ProgressBar3");

    Button1 = new QPushButton(QStringLiteral("انصراف"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(varkul::ui::persianFont(10));
    Button1->setFixedWidth(96);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(Label1);
    texts->addWidget(Label2);
    texts->addStretch();
    auto* bars = new QHBoxLayout;
    bars->setSpacing(6);
    bars->addWidget(ProgressBar1);
    bars->addWidget(ProgressBar2);
    bars->addWidget(ProgressBar3);
    auto* top = new QHBoxLayout;
    top->addLayout(texts, 1);  // right side in a right-to-left window
    top->addSpacing(12);
    top->addLayout(bars);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button1);
    bottom->addStretch();
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(18, 14, 18, 12);
    all->addLayout(top, 1);
    all->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(40);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

void TForm2::popUp()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    repaint();
    // Paints the box and handles pending non-input events before popUp returns, so the box is on
    // screen even if the caller blocks right after; user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm2::Timer1Timer()
{
    // The bars wrap at different moments: bar 1 every 11 ticks (440 ms), bar 2 every 15 ticks (600
    // ms), bar 3 every 26 ticks (1040 ms).
    stepIt(ProgressBar1, 10);
    stepIt(ProgressBar2, 7);
    stepIt(ProgressBar3, 4);
}

void TForm2::Button1Click()
{
    // The signal goes out while the box is still shown; hide() then stops the timer through
    // hideEvent.
    emit cancelRequested();
    hide();
}

void TForm2::reject()
{
    // Escape arrives here, so it cancels the search exactly like the button.
    Button1Click();
}

void TForm2::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The timer is started after the base handler has shown the box.
    Timer1->start();
}

void TForm2::hideEvent(QHideEvent* e)
{
    // The timer is stopped first, so no tick runs for a hidden box.
    Timer1->stop();
    QDialog::hideEvent(e);
}
