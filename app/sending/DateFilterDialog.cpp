/*
 * Shows a modal dialog in which the operator picks either the birthday row or the contract row and
 * types a two-digit day and month into it. Choosing a row repaints both rows, empties the day and
 * month boxes and puts the focus in the chosen row. Keys typed in the four day and month boxes
 * reach the dialog's event filter, which passes each one to that box's handler; the handler hands
 * the key to dateBoxKey along with the widget that should come next. Confirming checks the chosen
 * row, sets FilterConfirmed and accepts. Every show that the program requests starts again from
 * the birthday row.
 */
#include "DateFilterDialog.h"

#include "MemberRules.h"
#include "MonthDay.h"
#include "PageParts.h"
#include "SolarHijri.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

using contacts::dateBox;
using contacts::dateBoxKey;
using contacts::yearBox;

TForm7::TForm7(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("اعمال فیلتر تاریخ"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setLayoutDirection(Qt::RightToLeft);
    setFont(varkul::ui::persianFont(9));
    setFixedSize(329, 231);

    auto* heading = new QLabel(QStringLiteral("اعمال فیلتر تاریخ در هنگام ارسال پیامک به اعضای گروهها "), this);
    heading->setFont(varkul::ui::persianFont(9, true));
    auto* condition = new QLabel(QStringLiteral("در صورتی که تاریخ تولد  یا  تاریخ قراردادشان  برابر باشد با :"), this);
    // The condition line gets blue text by changing its own palette copy, so no other widget is
    // affected.
    QPalette blue = condition->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    condition->setPalette(blue);

    RadioButton1 = new QRadioButton(QStringLiteral(": تاریخ تولد"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral(": ... تاریخ قرارداد و"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    for (QRadioButton* r : {RadioButton1, RadioButton2})
        r->setLayoutDirection(Qt::LeftToRight);  // the colon-led caption ends with its colon at the box side
    RadioButton1->setChecked(true);

    Edit10 = dateBox("Edit10", this);
    Edit11 = dateBox("Edit11", this);
    Edit12 = yearBox("Edit12", this);
    Edit15 = dateBox("Edit15", this);
    Edit14 = dateBox("Edit14", this);
    Edit13 = yearBox("Edit13", this);

    // Boxes from right to left: day, month, year.
    auto dateRow = [this](QLineEdit* day, QLineEdit* month, QLineEdit* year) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(day);
        row->addWidget(new QLabel(QStringLiteral("/"), this));
        row->addWidget(month);
        row->addWidget(new QLabel(QStringLiteral("/"), this));
        row->addWidget(year);
        row->addStretch(1);
        return row;
    };
    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(10);
    rows->setVerticalSpacing(10);
    rows->addWidget(RadioButton1, 0, 0, Qt::AlignRight);
    rows->addLayout(dateRow(Edit10, Edit11, Edit12), 0, 1);
    rows->addWidget(RadioButton2, 1, 0, Qt::AlignRight);
    rows->addLayout(dateRow(Edit15, Edit14, Edit13), 1, 1);

    BitBtn1 = new QPushButton(QStringLiteral("تایید"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("انصراف"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        // With auto-default off, Return in a date box does not press a button through the dialog's
        // default-button handling.
        b->setAutoDefault(false);
        b->setMinimumWidth(90);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 10, 12, 12);
    box->setSpacing(8);
    box->addWidget(heading);
    box->addWidget(condition);
    box->addSpacing(4);
    box->addLayout(rows);
    box->addStretch(1);
    box->addLayout(buttons);

    // The year boxes are filtered too, because clicking one shows a message.
    for (QLineEdit* e : {Edit10, Edit11, Edit12, Edit15, Edit14, Edit13})
        e->installEventFilter(this);
    connect(RadioButton1, &QRadioButton::clicked, this, &TForm7::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TForm7::RadioButton2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
    // Paints the rows for the initial birthday choice before the first show.
    chooseRow(true);
}

void TForm7::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only a
    // show the program asks for resets the dialog.
    if (!e->spontaneous())
        FormShow();
}

void TForm7::FormShow()
{
    // Cleared first, so closing or cancelling this showing leaves it false.
    FilterConfirmed = false;
    // The year is never entered; the hint names this century.
    for (QLineEdit* e : {Edit12, Edit13})
        e->setText(contacts::yearHintText(varkul::tarikh().year));
    RadioButton1->setChecked(true);
    // setChecked does not emit clicked, so the row is painted here directly.
    chooseRow(true);
}

void TForm7::chooseRow(bool birthday)
{
    for (QLineEdit* e : {Edit10, Edit11, Edit12})
        contacts::paintEntryBox(e, birthday);
    for (QLineEdit* e : {Edit15, Edit14, Edit13})
        contacts::paintEntryBox(e, !birthday);
    // The year boxes are left alone because they keep the hint text set in FormShow.
    for (QLineEdit* e : {Edit10, Edit11, Edit15, Edit14})
        e->clear();
    (birthday ? Edit10 : Edit15)->setFocus(Qt::OtherFocusReason);
}

void TForm7::RadioButton1Click() { chooseRow(true); }
void TForm7::RadioButton2Click() { chooseRow(false); }

bool TForm7::Edit10KeyPress(const QKeyEvent* key) { return dateBoxKey(Edit10, key, Edit11, false); }

bool TForm7::Edit11KeyPress(const QKeyEvent* key)
{
    // When the contract day box is not enabled, focus moves on to the confirm button.
    return dateBoxKey(Edit11, key, Edit15->isEnabled() ? static_cast<QWidget*>(Edit15) : BitBtn1, false);
}

bool TForm7::Edit15KeyPress(const QKeyEvent* key) { return dateBoxKey(Edit15, key, Edit14, false); }
bool TForm7::Edit14KeyPress(const QKeyEvent* key) { return dateBoxKey(Edit14, key, BitBtn1, false); }

bool TForm7::confirmRow(QLineEdit* month, QLineEdit* day, const QString& incomplete, const QString& invalid)
{
    // Both texts must be exactly two characters: a month of "5" gets the incomplete message, while
    // "05" goes on to the month-day check.
    if (month->text().size() != 2 || day->text().size() != 2) {
        varkul::ui::ShowMessage(incomplete, this);
        return false;
    }
    const contacts::MonthDayCheck check = contacts::checkMonthDayKey(varkul::monthDayKey(month->text(), day->text()));
    // A conversion error is shown as an error box with the checker's own text; a month and day
    // that do not make a date get the row's invalid message.
    if (check.conversionError) {
        varkul::ui::ShowErrorBox(check.message, this);
        return false;
    }
    if (!check.valid) {
        varkul::ui::ShowMessage(invalid, this);
        return false;
    }
    return true;
}

void TForm7::BitBtn1Click()
{
    namespace msg = contacts::msg;
    // The month box is passed first: Edit11 or Edit14 is the month and Edit10 or Edit15 is the
    // day.
    const bool ok = birthdaySelected() ? confirmRow(Edit11, Edit10, msg::BirthIncomplete, msg::BirthInvalid)
                                       : confirmRow(Edit14, Edit15, msg::SecondIncomplete, msg::SecondInvalid);
    if (!ok)
        return;
    FilterConfirmed = true;
    accept();
}

// Rejecting leaves FilterConfirmed false, as FormShow set it.
void TForm7::BitBtn2Click() { reject(); }

bool TForm7::eventFilter(QObject* watched, QEvent* event)
{
    // The year boxes take no keys through this filter.
    const bool dayOrMonth = watched == Edit10 || watched == Edit11 || watched == Edit14 || watched == Edit15;
    if (event->type() == QEvent::ShortcutOverride) {
        // Paste and cut are shortcuts of a box: claim them so the key filter refuses them.
        auto* key = static_cast<QKeyEvent*>(event);
        if (dayOrMonth && contacts::kindOf(key) == contacts::KeyKind::OtherCharacter) {
            event->accept();
            // Returning true also keeps the box from acting on the override itself.
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && dayOrMonth) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == Edit10)
            return Edit10KeyPress(key);
        if (watched == Edit11)
            return Edit11KeyPress(key);
        if (watched == Edit15)
            return Edit15KeyPress(key);
        // Edit14 is the only day or month box left.
        return Edit14KeyPress(key);
    }
    // A release on a day or month box empties it so a fresh value can be typed; the event still
    // goes on to the base filter.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (dayOrMonth)
            static_cast<QLineEdit*>(watched)->clear();
        else if (watched == Edit12 || watched == Edit13)
            varkul::ui::ShowMessage(contacts::msg::YearNotNeeded, this);
    }
    return QDialog::eventFilter(watched, event);
}
