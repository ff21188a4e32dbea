/*
 * Builds the phone-memory page and the SIM credit page on top of the modem helpers. The
 * phone-memory button guards against re-entry and a missing connection, then rebuilds the table
 * row by row through readPhoneMessages and refits its columns. The credit page sends the number
 * field to dialWithRetry, ends the exchange with endCallWithRetry, and fills the field from an
 * on-page keypad. Outside effects go through hooks the owner sets: the wait box and the credit
 * calculator.
 */
#include "ModemPages.h"

#include "DisplayText.h"
#include "ModemActions.h"
#include "PageParts.h"
#include "PageWidgets.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/WaitBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace varkul::mailboxes {

const QString kNotConnected = QStringLiteral("لطفا ابتدا سخت افزار ارسال را انتخاب نموده و به آن متصل گردید");
const QString kReadFailed = QStringLiteral("انجام عملیات با مشکل مواجه گردید");
const QString kDialFailed = QStringLiteral("سیستم فعلا با مشکل مواجه گردید");
const QString kEndDone = QStringLiteral("عملیات با موفقیت انجام گردید");
const QString kReadRunning = QStringLiteral("خواندن پیامها در حال انجام است، لطفا تا پایان آن صبر نمایید");


// --- PhoneMemoryPage ------------------------------------------------------------------

PhoneMemoryPage::PhoneMemoryPage(TKylixSMS* control, std::function<bool()> connected, QWidget* parent)
    : Page(QStringLiteral(" پیامهای متنی داخل تلفن همراه و سیم کارت :"), parent),
      control_(control), connected_(std::move(connected))
{
    setObjectName(QStringLiteral("PhoneMemoryPage"));
    auto* holder = new QWidget(this);
    // The holder fills the page's content area, inset 10 on each side and 8 at the bottom.
    holder->setGeometry(contentRect().adjusted(10, 0, -10, -8));
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* action = new QHBoxLayout;
    action->addWidget(boldLabel(QStringLiteral("خواندن و به روز رسانی اطلاعات"), this));
    BitBtn11 = pageButton(this, "BitBtn11", QStringLiteral("انجام عملیات"), QStyle::SP_BrowserReload, 140);
    action->addWidget(BitBtn11);
    action->addStretch(1);
    outer->addLayout(action);

    // Eight titles for the eight columns, in the order of PhoneMessage's fields and of
    // kStartWidths.
    static const char* const kTitles[] = {"ردیف", "پوشه", "وضعیت", "موقعیت", "زمان", "شماره", "پیوستگی", " متن پیام"};
    SMSList = new QTableWidget(0, 8, this);
    SMSList->setObjectName(QStringLiteral("SMSList"));
    SMSList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SMSList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SMSList->setShowGrid(true);
    SMSList->setWordWrap(false);
    SMSList->verticalHeader()->hide();
    SMSList->verticalHeader()->setDefaultSectionSize(22);
    SMSList->horizontalHeader()->setFont(varkul::ui::persianFont(9, true));
    for (int c = 0; c < 8; ++c) {
        SMSList->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kTitles[c])));
        SMSList->setColumnWidth(c, kStartWidths[c]);
    }
    outer->addWidget(SMSList, 1);
    connect(BitBtn11, &QPushButton::clicked, this, &PhoneMemoryPage::BitBtn11Click);
}

void PhoneMemoryPage::BitBtn11Click()
{
    // The control lets window events run while it reads: a second press waits for the first.
    if (reading_) {
        varkul::ui::ShowMessage(kReadRunning, this);
        return;
    }
    if (!connected_ || !connected_() || !control_) {
        varkul::ui::ShowMessage(kNotConnected, this);
        return;
    }
    // The flag and the disabled button are set before the wait box pops up, because events may run
    // from there on.
    reading_ = true;
    BitBtn11->setEnabled(false);
    // With no hook, or a hook that gives null, the reading runs without a wait box.
    TForm4* wait = waitBox ? waitBox() : nullptr;
    if (wait)
        wait->popUp();
    const bool ok = btnReadAllSMSClick();
    if (wait)
        wait->close();
    // The button and flag are restored whether or not the reading succeeded, so a failure never
    // locks the page.
    BitBtn11->setEnabled(true);
    reading_ = false;
    if (!ok)
        varkul::ui::ShowMessage(kReadFailed, this);
}

bool PhoneMemoryPage::btnReadAllSMSClick()
{
    // Old rows are dropped first, so a failed reading leaves only what it read this time.
    SMSList->setRowCount(0);
    // Each stored message (each part of a long one) is a row, added as it is read.
    const bool ok = readPhoneMessages(*control_, [this](const PhoneMessage& m) {
        // Rows are appended in reading order, so the table row matches m.row.
        const int row = SMSList->rowCount();
        SMSList->insertRow(row);
        const QString cells[] = {QString::number(m.row), m.folder, m.status, m.location,
                                 m.time, m.number, m.concat, m.text};
        for (int c = 0; c < 8; ++c) {
            // Texts from the device are shown without control characters.
            QString shown = c == 0 ? cells[c] : displayText(cells[c], DisplayLines::One);
            // Locations, time, number and concatenation information read left to right.
            if (c >= 3 && c <= 6)
                shown = leftToRight(shown);
            auto* item = new QTableWidgetItem(shown);
            // Columns 1 to 6 are centred; the row number and the message text keep the default
            // alignment.
            if (c > 0 && c < 7)
                item->setTextAlignment(Qt::AlignCenter);
            if (c == 7)
                item->setToolTip(displayText(cells[c].left(2000), DisplayLines::Many));
            SMSList->setItem(row, c, item);
        }
    });
    // Runs on failure too, so any rows read before the error are fitted.
    fitColumns();
    return ok;
}

void PhoneMemoryPage::fitColumns()
{
    // Every column is as wide as its widest cell or title and never narrower
    // than at the start; the text column as wide as its longest text, up to
    // its start width, so a short text is seen whole beside the others.
    for (int c = 0; c < 7; ++c) {
        SMSList->resizeColumnToContents(c);
        // 8 pixels of padding are added before the floor. For example, a row-number column
        // measuring 20 becomes max(28, 40) = 40, and a number column measuring 130 becomes 138.
        SMSList->setColumnWidth(c, std::max(SMSList->columnWidth(c) + 8, kStartWidths[c]));
    }
    SMSList->resizeColumnToContents(7);
    // The text column is capped instead of floored. A text measuring 300 gives min(308, 1200) =
    // 308, while a 5000-pixel text stays at 1200.
    SMSList->setColumnWidth(7, std::min(SMSList->columnWidth(7) + 8, kStartWidths[7]));
}

// --- SimCreditPage -----------------------------------------------------------------------

SimCreditPage::SimCreditPage(TKylixSMS* control, std::function<bool()> connected, QWidget* parent)
    : Page(QStringLiteral("شارژ و مشاهده  موجودی  حساب  سیم کارت قرار داده شده در مودم  GSM"), parent),
      control_(control), connected_(std::move(connected))
{
    setObjectName(QStringLiteral("SimCreditPage"));
    const QRect area = contentRect();

    auto* numberRow = new QWidget(this);
    // The number row sits 40 below the content top with 60 pixels of margin on each side; the
    // actions row below starts at +110 and the keypad at +170.
    numberRow->setGeometry(area.left() + 60, area.top() + 40, area.width() - 120, 56);
    auto* row = new QHBoxLayout(numberRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(boldLabel(QStringLiteral("شماره یا کد مورد نظر"), numberRow));
    teCallNumber = new QLineEdit(numberRow);
    teCallNumber->setObjectName(QStringLiteral("teCallNumber"));
    teCallNumber->setFont(varkul::ui::persianFont(18, true));
    teCallNumber->setLayoutDirection(Qt::LeftToRight);
    teCallNumber->setAlignment(Qt::AlignCenter);
    teCallNumber->setMinimumHeight(44);
    contacts::takeAsciiDigits(teCallNumber);
    row->addWidget(teCallNumber, 1);
    SpeedButton16 = new QToolButton(numberRow);
    SpeedButton16->setObjectName(QStringLiteral("SpeedButton16"));
    SpeedButton16->setText(QStringLiteral("123"));
    SpeedButton16->setToolTip(QStringLiteral("صفحه کلید"));
    SpeedButton16->setMinimumSize(44, 44);
    row->addWidget(SpeedButton16);

    auto* actions = new QWidget(this);
    actions->setGeometry(area.left() + 60, area.top() + 110, area.width() - 120, 44);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    btnDialCall = pageButton(actions, "btnDialCall", QStringLiteral("درخواست عملیات"), QStyle::SP_DialogYesButton, 140);
    btnEndCall = pageButton(actions, "btnEndCall", QStringLiteral("پایان عملیات"), QStyle::SP_DialogNoButton, 140);
    actionRow->addStretch(1);
    actionRow->addWidget(btnDialCall);
    actionRow->addWidget(btnEndCall);
    actionRow->addStretch(1);

    GroupBox16 = new QGroupBox(this);
    GroupBox16->setObjectName(QStringLiteral("GroupBox16"));
    // The keypad is 190 wide and centred horizontally in the content area.
    GroupBox16->setGeometry(area.left() + (area.width() - 190) / 2, area.top() + 170, 190, 200);
    auto* pad = new QGridLayout(GroupBox16);
    pad->setContentsMargins(8, 8, 8, 8);
    SpeedButton17 = new QToolButton(GroupBox16);
    SpeedButton17->setObjectName(QStringLiteral("SpeedButton17"));
    SpeedButton17->setText(QStringLiteral("X"));
    pad->addWidget(SpeedButton17, 0, 0);
    // Twelve keys fill grid rows 1 to 4, three per row; row 0 holds only the X button at column 0.
    const QString keyTexts = QStringLiteral("1234567890*#");
    for (int i = 0; i < keyTexts.size(); ++i) {
        const QChar ch = keyTexts.at(i);
        auto* key = new QToolButton(GroupBox16);
        key->setObjectName(QStringLiteral("key") + ch);
        key->setText(ch);
        key->setFont(varkul::ui::persianFont(12, true));
        key->setMinimumSize(48, 32);
        // Keys run left to right like a telephone's, whatever the page's direction.
        const int r = i / 3, c = i % 3;
        pad->addWidget(key, r + 1, 2 - c);
        connect(key, &QToolButton::clicked, this, [this, ch] { keyClick(ch); });
        keys << key;
    }
    GroupBox16->hide();

    auto* creditRow = new QWidget(this);
    creditRow->setGeometry(area.left() + 60, area.bottom() - 60, area.width() - 120, 44);
    auto* credit = new QHBoxLayout(creditRow);
    credit->setContentsMargins(0, 0, 0, 0);
    credit->addStretch(1);
    credit->addWidget(boldLabel(QStringLiteral("محاسبه اعتبار لازم جهت ارسال بعدی"), creditRow));
    BitBtn33 = new QToolButton(creditRow);
    BitBtn33->setObjectName(QStringLiteral("BitBtn33"));
    BitBtn33->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    BitBtn33->setIconSize(QSize(28, 28));
    credit->addWidget(BitBtn33);
    credit->addStretch(1);

    cbRejectIncomingCall = new QCheckBox(QStringLiteral("Auto Reject Incoming Call"), this);
    cbRejectIncomingCall->setObjectName(QStringLiteral("cbRejectIncomingCall"));
    cbRejectIncomingCall->setChecked(true);
    cbRejectIncomingCall->setGeometry(20, height() + 20, 200, 24);

    // The keypad is only shown and hidden here; keys already typed stay in the number field.
    connect(SpeedButton16, &QToolButton::clicked, GroupBox16, &QWidget::show);
    connect(SpeedButton17, &QToolButton::clicked, GroupBox16, &QWidget::hide);
    connect(btnDialCall, &QPushButton::clicked, this, &SimCreditPage::btnDialCallClick);
    connect(btnEndCall, &QPushButton::clicked, this, &SimCreditPage::btnEndCallClick);
    // Without the hook the button does nothing.
    connect(BitBtn33, &QToolButton::clicked, this, [this] {
        if (openCreditCalculator)
            openCreditCalculator();
    });
}

void SimCreditPage::keyClick(QChar key)
{
    // The key is appended at the end of the text whatever the cursor position, and focus moves to
    // the field first.
    teCallNumber->setFocus();
    teCallNumber->setText(teCallNumber->text() + key);
}

void SimCreditPage::btnDialCallClick()
{
    // The same connection test as the phone-memory page; the number is sent unchecked, so an empty
    // field is dialled as is.
    if (!connected_ || !connected_() || !control_) {
        varkul::ui::ShowMessage(kNotConnected, this);
        return;
    }
    // The message appears only after both attempts fail.
    if (!dialWithRetry(*control_, teCallNumber->text()))
        varkul::ui::ShowMessage(kDialFailed, this);
}

void SimCreditPage::btnEndCallClick()
{
    // Ending needs only the control, not a connected state. Success shows a message, and failure
    // stays silent.
    if (!control_)
        return;
    if (endCallWithRetry(*control_))
        varkul::ui::ShowMessage(kEndDone, this);
}

}  // namespace varkul::mailboxes
