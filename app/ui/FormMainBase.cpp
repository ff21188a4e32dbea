/*
 * Builds the main window's shared controls on a fixed 924 x 613 client area. The page stack sits
 * at the right below the header strip, and the header strip is at the top right. A status bar
 * along the bottom holds the Solar Hijri date, the time, the Gregorian date, the last call and the
 * version. Nine named timers are made but none is started here. The date and time labels follow
 * SendSettings through its stampChanged signal. Page slots are PageId values cast to stack
 * indexes, and setPage swaps a slot while keeping it current. Opacity is held as 0..255 and
 * applied to the window only where the platform supports it.
 */
#include "FormMainBase.h"

#include "SendSettings.h"

#include "Boxes.h"
#include "Look.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>

namespace varkul::ui {

namespace {

// The timer is parented to owner, so it is deleted with it. The object name lets other code find
// it by name. It is not started here.
QTimer* makeTimer(QObject* owner, const char* name, int interval, bool single = false)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    t->setSingleShot(single);
    return t;
}

QLabel* statusLabel(QWidget* parent, const QString& text, const char* name = nullptr, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setFont(persianFont(9, bold));
    return l;
}

QFrame* separator(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

}  // namespace

FormMainBase::FormMainBase(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    // Every geometry below is in absolute pixels, so it relies on this fixed size.
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, moneyGreen());
    setPalette(pal);
    setFont(persianFont(9));

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The stack is right-aligned and starts at y 56, just under the header strip, which spans y
    // 1..54.
    PageControl1->setGeometry(kClientWidth - kPageWidth, 56, kPageWidth, kPageHeight);
    PageControl1->setFocusPolicy(Qt::StrongFocus);
    // A placeholder in every slot makes each PageId index valid before setPage replaces it.
    for (int i = 0; i < kPageCount; ++i)
        PageControl1->addWidget(new Page(QString(), PageControl1));

    header = new HeaderStrip(this);
    // x = 924 - 651 - 1 = 272, so the strip ends one pixel short of the right edge.
    header->move(kClientWidth - HeaderStrip::kWidth - 1, 1);

    // Status bar: sections read right to left.
    statusBar = new QFrame(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    // y = 613 - 28 = 585: the bottom 28 px.
    statusBar->setGeometry(0, kClientHeight - 28, kClientWidth, 28);
    statusBar->setStyleSheet(QStringLiteral(
        "#StatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d6ead6, stop:1 #a9cba9);"
        " border-top: 1px solid #7fa57f; }"));
    auto* row = new QHBoxLayout(statusBar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    row->addWidget(statusLabel(statusBar, QStringLiteral("تاریخ شمسی"), nullptr, true));
    row->addSpacing(6);
    // These placeholders stay until the first stampChanged; nothing here fills them from the
    // current stamp.
    e1 = statusLabel(statusBar, QStringLiteral("00"), "e1");
    e2 = statusLabel(statusBar, QStringLiteral("00"), "e2");
    e3 = statusLabel(statusBar, QStringLiteral("0000"), "e3");
    row->addWidget(e1);
    row->addWidget(statusLabel(statusBar, QStringLiteral("/")));
    row->addWidget(e2);
    row->addWidget(statusLabel(statusBar, QStringLiteral("/")));
    row->addWidget(e3);
    row->addSpacing(8);
    row->addWidget(separator(statusBar));
    row->addSpacing(8);
    row->addWidget(statusLabel(statusBar, QStringLiteral("زمان"), nullptr, true));
    row->addSpacing(6);
    es = statusLabel(statusBar, QStringLiteral("00:00"), "es");
    row->addWidget(es);
    // The status bar shows the date and time a send reads.
    sendSettings = new varkul::sending::SendSettings(this);
    // With this window as the context object, the connection is dropped when the window is
    // destroyed.
    connect(sendSettings, &varkul::sending::SendSettings::stampChanged, this, [this] {
        const varkul::sending::Stamp& s = sendSettings->stamp();
        e1->setText(s.day);
        e2->setText(s.month);
        e3->setText(s.year);
        es->setText(s.time);
    });
    row->addSpacing(8);
    row->addWidget(separator(statusBar));
    row->addSpacing(8);
    row->addWidget(statusLabel(statusBar, QStringLiteral("تاریخ میلادی"), nullptr, true));
    row->addSpacing(6);
    Label60 = statusLabel(statusBar, QString(), "Label60");
    // Left-to-right keeps the Gregorian date's digits and separators in their own order.
    Label60->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(Label60);
    row->addSpacing(12);
    callLabel = statusLabel(statusBar, QString(), "callLabel", true);
    row->addWidget(callLabel);
    // The stretch pushes the separator and version label to the far end of the row.
    row->addStretch(1);
    row->addWidget(separator(statusBar));
    versionLabel = statusLabel(statusBar, QStringLiteral("Varkul  6.0 "), "versionLabel", true);
    versionLabel->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(versionLabel);

    Timer1 = makeTimer(this, "Timer1", 650);
    Timer3 = makeTimer(this, "Timer3", 60000);
    Timer4 = makeTimer(this, "Timer4", 45000);
    Timer5 = makeTimer(this, "Timer5", 3);
    Timer6 = makeTimer(this, "Timer6", 3);
    Timer7 = makeTimer(this, "Timer7", 12000, true);
    Timer8 = makeTimer(this, "Timer8", 30);
    Timer9 = makeTimer(this, "Timer9", 30);
    Timer10 = makeTimer(this, "Timer10", 80);
    // Asks for millisecond accuracy, so the 3 ms fade steps are not coarsened.
    for (QTimer* t : {Timer5, Timer6})
        t->setTimerType(Qt::PreciseTimer);
}

FormMainBase::~FormMainBase() = default;

// insertWidget moves the old page to index+1, and removing it then leaves the new page at index.
// wasCurrent is read before this, because removing the current page makes the stack switch pages.
// Example: with slot 2 current, the current index is set back to 2 and the new page shows.
void FormMainBase::setPage(PageId id, QWidget* page)
{
    const int index = static_cast<int>(id);
    QWidget* old = PageControl1->widget(index);
    const bool wasCurrent = PageControl1->currentIndex() == index;
    PageControl1->insertWidget(index, page);
    if (old) {
        PageControl1->removeWidget(old);
        // Deleted on the event loop, not at once, so a call still running inside the old page
        // finishes first.
        old->deleteLater();
    }
    if (wasCurrent)
        PageControl1->setCurrentIndex(index);
}

QWidget* FormMainBase::page(PageId id) const
{
    // For an index outside the stack, QStackedWidget returns nullptr.
    return PageControl1->widget(static_cast<int>(id));
}

void FormMainBase::setCurrentPage(PageId id)
{
    PageControl1->setCurrentIndex(static_cast<int>(id));
}

PageId FormMainBase::currentPage() const
{
    return static_cast<PageId>(PageControl1->currentIndex());
}

void FormMainBase::setAlphaBlendValue(int value)
{
    // 300 becomes 255 and -5 becomes 0; 128 gives an opacity of about 0.502.
    alpha_ = qBound(0, value, 255);
    // Platforms without window opacity (offscreen, minimal) only keep the value.
    static const bool opacity = !QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))
                                && QGuiApplication::platformName() != QLatin1String("minimal");
    if (opacity)
        setWindowOpacity(alpha_ / 255.0);
}

QMessageBox::StandardButton FormMainBase::MessageDlgTitle(const QString& title, const QString& message,
                                                          QMessageBox::StandardButtons buttons, int helpContext)
{
    // This window is the parent, but the box is centred on the screen, not over the window.
    return varkul::ui::MessageDlgTitle(title, message, buttons, helpContext, this);
}

}  // namespace varkul::ui
