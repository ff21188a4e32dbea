/*
 * Draws a 651 x 54 strip from a picture scaled to that size, or a flat dark green when the picture
 * is missing. Its children sit at fixed pixel places. Three grey dots, three lit dots above them
 * and a marker below show modem activity. Two captioned 0..100 gauges and two tool buttons
 * complete it. The lit dots, the marker and the new-message button start hidden for other code to
 * show. The marker's x position is its only state: placeMarker sets it and markerDot reads it
 * back.
 */
#include "HeaderStrip.h"

#include "Look.h"
#include "Pictures.h"

#include <QPainter>

namespace varkul::ui {

namespace {

QLabel* dot(QWidget* parent, const QString& picName, int x, int y, int size)
{
    auto* l = new QLabel(parent);
    l->setGeometry(x, y, size, size);
    l->setPixmap(picture(picName, QSize(size, size)));
    // Clicks pass through the dots to the strip beneath.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QProgressBar* gauge(QWidget* parent, const QString& name, int x)
{
    auto* g = new QProgressBar(parent);
    g->setObjectName(name);
    g->setRange(0, 100);
    g->setValue(0);
    g->setTextVisible(false);
    // Under right-to-left, the chunk grows from the right edge.
    g->setLayoutDirection(Qt::RightToLeft);  // fills from the right
    // The gauge sits at y 31, just below its caption (y 5..28), with the same x and width.
    g->setGeometry(x, 31, 118, 11);
    g->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #2f5a3a; border-radius: 5px; background: #e6f0e6; }"
        "QProgressBar::chunk { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #8fd19e, stop:1 #2e8b57); }"));
    return g;
}

QLabel* caption(QWidget* parent, const QString& text, int x)
{
    auto* l = new QLabel(text, parent);
    l->setFont(persianFont(8.5, true));
    l->setStyleSheet(QStringLiteral("color: #f4fbf4;"));
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(x, 5, 118, 24);
    return l;
}

QToolButton* button(QWidget* parent, const QString& name, const QString& hint, const QString& iconName, int x)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setIcon(icon(iconName));
    b->setIconSize(QSize(30, 30));
    // A 38 px button at y 8 leaves 8 px above and below in the 54 px strip.
    b->setGeometry(x, 8, 38, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

HeaderStrip::HeaderStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HeaderStrip"));
    setFixedSize(kWidth, kHeight);
    // Positions below are fixed pixel places inside the picture; do not mirror.
    setLayoutDirection(Qt::LeftToRight);
    // The picture is scaled to size(), so setFixedSize must come before this line.
    background_ = picture(QStringLiteral("header"), size());

    for (int i = 0; i < 3; ++i)
        grey[i] = dot(this, QStringLiteral("dot-grey"), kDotX[i], kDotY, kDotSize);
    // Made after the grey dots at the same places, so they stack above them when shown.
    sa1 = dot(this, QStringLiteral("dot-lit"), kDotX[0], kDotY, kDotSize);
    sa2 = dot(this, QStringLiteral("dot-lit"), kDotX[1], kDotY, kDotSize);
    sa3 = dot(this, QStringLiteral("dot-lit"), kDotX[2], kDotY, kDotSize);
    sa1->setObjectName(QStringLiteral("sa1"));
    sa2->setObjectName(QStringLiteral("sa2"));
    sa3->setObjectName(QStringLiteral("sa3"));
    imo = new QLabel(this);
    imo->setObjectName(QStringLiteral("imo"));
    imo->setPixmap(picture(QStringLiteral("marker"), QSize(kDotSize, 8)));
    imo->setAttribute(Qt::WA_TransparentForMouseEvents);
    imo->resize(kDotSize, 8);
    // Placed before hiding so the marker starts under dot 0, and markerDot returns 0 from the
    // start.
    placeMarker(0);
    for (QLabel* l : {sa1, sa2, sa3, imo})
        l->hide();

    // The reception pair is at x 420, to the right of the battery pair at x 282.
    receptionLabel = caption(this, QStringLiteral("وضعیت آنتن"), 420);
    Gauge1 = gauge(this, QStringLiteral("Gauge1"), 420);
    batteryLabel = caption(this, QStringLiteral("منبع تغذیه"), 282);
    Gauge2 = gauge(this, QStringLiteral("Gauge2"), 282);

    SpeedButton8 = button(this, QStringLiteral("SpeedButton8"), QStringLiteral("مخفی نمودن برنامه"),
                          QStringLiteral("hide"), 8);
    SpeedButton10 = button(this, QStringLiteral("SpeedButton10"), QStringLiteral("دریافت پیام جدید"),
                           QStringLiteral("new-message"), 50);
    SpeedButton10->hide();
}

void HeaderStrip::placeMarker(int n)
{
    // 5 becomes 2 and -1 becomes 0. The marker's y is 14 + 14 + 4 = 32, 4 px under the dots.
    n = qBound(0, n, 2);
    imo->move(kDotX[n], kDotY + kDotSize + 4);
}

int HeaderStrip::markerDot() const
{
    // Any x that is not a dot position also yields 0, the same as dot 0.
    for (int i = 0; i < 3; ++i)
        if (imo->x() == kDotX[i])
            return i;
    return 0;
}

void HeaderStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!background_.isNull())
        p.drawPixmap(0, 0, background_);
    else
        p.fillRect(rect(), QColor(0x2f, 0x5a, 0x3a));
}

}  // namespace varkul::ui
