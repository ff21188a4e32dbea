/*
 * Builds and drives the small always-on-top progress dialog shown during a send, while the main
 * window is hidden. The constructor lays out fixed-geometry captions and values, a gauge, a
 * five-frame envelope animation stepped by a timer, two cancel buttons and a sender table that
 * appears only once two or more modems are listed. The show and mark methods only update what is
 * displayed. Showing the dialog hides the main window and starts the animation. A close is refused
 * until the main window's SendDone is set; after that the display is reset and the main window
 * comes back.
 */
#include "SendProgressDialog.h"

#include "SendEngine.h"

#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace {
// Equal to the base dialog height of 144, so the sender table starts just below the buttons and
// the dialog grows downward from there.
constexpr int kSenderListTop = 144;
const QString kCloseQuestion = QStringLiteral("آیا موافقید عملیات متوقف گردیده و برنامه بسته شود؟");

// Frame `i` of 5 of the animation: an envelope flying from right to left.
QPixmap frame(int i)
{
    QPixmap pm(100, 100);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The envelope moves 13 pixels left per frame, from x 62 in frame 0 to x 10 in frame 4. It
    // bobs between y 34 and 38 on alternate frames. Its 34-pixel width keeps frame 0 inside the
    // 100-pixel pixmap.
    const qreal x = 62 - i * 13, y = 34 + (i % 2) * 4;
    // Three strokes to the right of the envelope, each further right and lower, with alpha 60, 120
    // and 180. Any part past the pixmap's edge is clipped.
    for (int t = 1; t <= 3; ++t) {  // trail
        p.setPen(QPen(QColor(0x40, 0x80, 0xC0, 60 * t), 2));
        p.drawLine(QPointF(x + 30 + t * 4, y + 6 + t * 4), QPointF(x + 44 + t * 6, y + 6 + t * 4));
    }
    p.setPen(QPen(QColor(0x20, 0x50, 0x90), 2));
    p.setBrush(QColor(0xFF, 0xF8, 0xE0));
    const QRectF env(x, y, 34, 24);
    p.drawRect(env);
    QPainterPath flap;
    flap.moveTo(env.topLeft());
    // The flap's point sits 2 pixels below the envelope's centre.
    flap.lineTo(env.center().x(), env.center().y() + 2);
    flap.lineTo(env.topRight());
    p.drawPath(flap);
    return pm;
}

QPixmap background()
{
    QPixmap pm(100, 100);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 100);
    g.setColorAt(0, QColor(0xE8, 0xF2, 0xFC));
    g.setColorAt(1, QColor(0xC4, 0xDC, 0xF4));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(0x9C, 0xB8, 0xD8));
    // Shrunk by one pixel so the right and bottom border lines fall inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}
}  // namespace

TForm1::TForm1(varkul::ui::FormMainBase* main, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      main_(main)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sending ..."));
    setFixedSize(402, 144);
    setModal(false);
    setLayoutDirection(Qt::RightToLeft);
    setFont(varkul::ui::persianFont(9));

    // Value labels are drawn bold and blue. Captions are left-to-right, so their leading colon
    // ends up on the side of the value.
    auto label = [this](const char* name, const QString& text, QRect geometry, bool value) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
        // A caption's leading colon belongs at its visual left end, next to its value.
        if (!value)
            l->setLayoutDirection(Qt::LeftToRight);
        if (value) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::blue);
            l->setPalette(pal);
            l->setFont(varkul::ui::persianFont(9, true));
        }
        return l;
    };
    // Captions on the right, their values to their left.
    Label1 = label("Label1", QStringLiteral(": نام گروه در حال ارسال"), QRect(258, 6, 138, 24), false);
    Label2 = label("Label2", QStringLiteral(": تعداد پیام ارسال شده"), QRect(258, 30, 138, 24), false);
    Label3 = label("Label3", QStringLiteral(": تعداد مخاطبین"), QRect(258, 54, 138, 24), false);
    nam = label("nam", QString(), QRect(114, 6, 142, 24), true);
    ted = label("ted", QStringLiteral("0"), QRect(114, 30, 142, 24), true);
    tek = label("tek", QStringLiteral("0"), QRect(114, 54, 142, 24), true);

    Gauge2 = new QProgressBar(this);
    Gauge2->setObjectName(QStringLiteral("Gauge2"));
    Gauge2->setGeometry(114, 82, 282, 20);
    Gauge2->setLayoutDirection(Qt::LeftToRight);
    Gauge2->setTextVisible(true);
    Gauge2->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; text-align: center; }"
                                         "QProgressBar::chunk { background: #20A020; }"));
    Gauge2->setRange(0, 100);
    Gauge2->setValue(0);

    Background = new QLabel(this);
    Background->setObjectName(QStringLiteral("Background"));
    Background->setGeometry(6, 6, 100, 100);
    Background->setPixmap(background());
    // Holds pointers to the members so the loop can set them. Only frame 0 starts visible, and
    // Timer1Timer depends on exactly one frame being visible.
    QLabel** images[] = {&Image1, &Image2, &Image3, &Image4, &Image5};
    for (int i = 0; i < 5; ++i) {
        auto* img = new QLabel(this);
        img->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        img->setGeometry(6, 6, 100, 100);
        img->setPixmap(frame(i));
        img->setVisible(i == 0);
        *images[i] = img;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // 270 ms per frame, so the five frames cycle in about 1.35 s.
    Timer1->setInterval(270);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    BitBtn1 = new QPushButton(QStringLiteral("   انصراف"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("انصراف و بازگشت به برنامه"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn1->setGeometry(240, 110, 156, 28);
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);

    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("انصراف و بستن برنامه"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    BitBtn2->setGeometry(114, 110, 44, 28);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);

    // Between the two buttons: how many members the block list skipped.
    blockedLabel = new QLabel(this);
    blockedLabel->setObjectName(QStringLiteral("blockedLabel"));
    blockedLabel->setGeometry(160, 110, 78, 28);
    blockedLabel->setAlignment(Qt::AlignCenter);
    blockedLabel->setToolTip(QStringLiteral("اعضای فهرست مسدود که پیامی برایشان ارسال نمی شود"));
    blockedLabel->hide();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The dialog is 402 pixels wide, so this field is never seen. FormShow gives it the focus,
    // which keeps the focus off both buttons.
    Edit1->setGeometry(420, 160, 20, 20);  // outside the client area

    senderList = new QTreeWidget(this);
    senderList->setObjectName(QStringLiteral("senderList"));
    senderList->setColumnCount(3);
    senderList->setHeaderLabels({QStringLiteral("مودم"), QStringLiteral("ارسال شده"), QStringLiteral("وضعیت")});
    senderList->setRootIsDecorated(false);
    senderList->setSelectionMode(QAbstractItemView::NoSelection);
    senderList->setFocusPolicy(Qt::NoFocus);
    senderList->setUniformRowHeights(true);
    senderList->header()->setStretchLastSection(true);
    senderList->setColumnWidth(0, 150);
    senderList->setColumnWidth(1, 90);
    // Zero height and hidden until fitSenderList decides whether the table shows.
    senderList->setGeometry(6, kSenderListTop, 390, 0);
    senderList->hide();
}

void TForm1::showSenders(const QStringList& labels)
{
    senderList->clear();
    for (int i = 0; i < labels.size(); ++i)
        senderRow(i, labels.at(i));
    fitSenderList();
}

void TForm1::setSenderCount(int sender, const QString& label, qint64 sent)
{
    // A negative sender index changes nothing.
    if (sender < 0)
        return;
    senderRow(sender, label)->setText(1, QString::number(sent));
    fitSenderList();
}

void TForm1::markSenderOut(const QString& label, const QString& reason)
{
    markSender(label, kSenderLeft, reason, QColor(0xa0, 0x30, 0x30));
}

void TForm1::markSenderResting(const QString& label)
{
    markSender(label, kSenderRestingText, varkul::sending::msg::kSenderResting, QColor(0x2a, 0x5d, 0x9f));
}

void TForm1::markSender(const QString& label, const QString& state, const QString& tip, const QColor& colour)
{
    // Matches on the plain label kept in UserRole, not on the displayed text, which carries
    // direction marks. Every row with that label is marked.
    for (int i = 0; i < senderList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = senderList->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() != label)
            continue;
        row->setText(2, state);
        row->setToolTip(2, tip);
        for (int col = 0; col < 3; ++col)
            row->setForeground(col, colour);
    }
}

// The row of `sender`, made (with the rows before it) when missing.
QTreeWidgetItem* TForm1::senderRow(int sender, const QString& label)
{
    // Missing rows are filled in up to `sender`, each starting at a count of "0". A filler row
    // gets a label only when a later call names it.
    while (senderList->topLevelItemCount() <= sender) {
        auto* row = new QTreeWidgetItem(senderList);
        row->setText(1, QStringLiteral("0"));
        row->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
        row->setTextAlignment(1, Qt::AlignCenter);
    }
    QTreeWidgetItem* row = senderList->topLevelItem(sender);
    if (!label.isEmpty()) {
        row->setData(0, Qt::UserRole, label);
        // U+2066 and U+2069 wrap the label in a left-to-right isolate. The plain text stays in
        // UserRole for markSender.
        row->setText(0, QChar(0x2066) + label + QChar(0x2069));  // "/dev/ttyUSB0" reads left to right
    }
    return row;
}

// One modem keeps the dialog as it is; two or more show their rows (up to
// six at a time, the rest scroll) below the buttons.
void TForm1::fitSenderList()
{
    const int rows = senderList->topLevelItemCount();
    if (rows < 2) {
        senderList->hide();
        setFixedSize(402, 144);
        return;
    }
    // Each row is at least 18 pixels tall. Example: a 24-pixel header with three 20-pixel rows
    // gives 24+60+4 = 88, so the dialog becomes 144+88+6 = 238 tall. Seven rows are capped at six
    // and the table scrolls.
    const int rowHeight = std::max(senderList->sizeHintForRow(0), 18);
    const int height = senderList->header()->sizeHint().height() + std::min(rows, 6) * rowHeight + 4;
    senderList->setGeometry(6, kSenderListTop, 390, height);
    senderList->show();
    setFixedSize(402, kSenderListTop + height + 6);
}

void TForm1::showTarget(const QString& label, qint64 contacts, qint64 gaugeMax)
{
    nam->setText(label);
    ted->setText(QStringLiteral("0"));
    tek->setText(QString::number(contacts));
    // QProgressBar takes an int, so a larger maximum is clamped to the int range.
    Gauge2->setRange(0, int(std::min<qint64>(gaugeMax, std::numeric_limits<int>::max())));
    Gauge2->setValue(0);
    if (!isVisible()) {
        // Centred over the main window when that window is visible; otherwise the dialog keeps its
        // default position.
        if (QWidget* main = main_; main && main->isVisible())
            move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        show();
    }
}

void TForm1::showSent(qint64 sent, qint64 gaugePosition)
{
    ted->setText(QString::number(sent));
    // Clamped to the gauge's maximum, since the position may run past it.
    Gauge2->setValue(int(std::min<qint64>(gaugePosition, Gauge2->maximum())));
}

void TForm1::showBlocked(qint64 count)
{
    blockedLabel->setText(QStringLiteral("مسدود : %1").arg(count));
    blockedLabel->setVisible(count > 0);
}

void TForm1::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TForm1::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // The dialog stands in for the hidden main window: minimised, nothing of the
    // program would be left on the screen.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QMetaObject::invokeMethod(this, [this] {
            if (isVisible() && (windowState() & Qt::WindowMinimized))
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        }, Qt::QueuedConnection);
}

void TForm1::FormShow()
{
    if (QWidget* main = main_)
        main->hide();
    Timer1->start();
    Edit1->setFocus();
}

void TForm1::Timer1Timer()
{
    QLabel* images[] = {Image1, Image2, Image3, Image4, Image5};
    for (int i = 0; i < 5; ++i) {
        // Hides the one visible frame and shows the next one, wrapping from frame 4 to frame 0. If
        // no frame is visible, nothing changes.
        if (images[i]->isVisible()) {
            images[i]->hide();
            images[(i + 1) % 5]->show();
            return;
        }
    }
}

void TForm1::BitBtn1Click()
{
    // Raises the cancel flag and calls onCancel before close(). closeEvent still refuses the close
    // until SendDone is set.
    if (auto* main = main_)
        main->CancelRequested = true;
    if (onCancel)
        onCancel();
    close();
}

void TForm1::BitBtn2Click()
{
    // No message goes out while the operator decides.
    if (onPause)
        onPause(true);
    // The pause is lifted whatever the answer. On yes the dialog does not close itself;
    // onCancelAndClose is left to do that.
    const bool ok = varkul::ui::AskOkCancel(kCloseQuestion, this);
    if (onPause)
        onPause(false);
    if (!ok)
        return;
    if (auto* main = main_)
        main->CancelRequested = true;
    if (onCancelAndClose)
        onCancelAndClose();
}

void TForm1::resetDisplay()
{
    Timer1->stop();
    Gauge2->setRange(0, 100);
    Gauge2->setValue(0);
    nam->clear();
    ted->setText(QStringLiteral("0"));
    tek->setText(QStringLiteral("0"));
    showBlocked(0);
    senderList->clear();
    fitSenderList();
}

// Escape goes through close(), so the SendDone check in closeEvent applies to it as well.
void TForm1::reject()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* e)
{
    auto* main = main_;
    // While the send is still running, every close is ignored. Without a main window, no check is
    // made.
    if (main && !main->SendDone) {
        e->ignore();
        return;
    }
    // Stops the animation and collapses the sender table, so the next show starts from a base-size
    // dialog.
    resetDisplay();
    e->accept();
    if (main) {
        if (main->isMinimized())
            main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->show();
        main->raise();
        main->activateWindow();
    }
}
