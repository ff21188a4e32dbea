/*
 * Builds a fixed-size dialog that works out how many Rial a SIM needs before its next send, from a
 * price per message part, a chosen group and a part count. The part count is either typed into
 * Edit2 or derived from a sample text through the modem control's coding information. The two
 * radio buttons and the sample box's colour are kept in step by the click, focus and text
 * handlers. Each show centres the dialog on the main window, then FormShow refreshes the group
 * list and resets every field. BitBtn1Click passes the inputs to computeCredit and shows an error,
 * a refusal or the result.
 */
#include "CreditCalculatorDialog.h"

#include "Credit.h"
#include "PageParts.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace varkul::calculator;

// main_ is kept both for centring and as the fallback source of the store and the modem control.
TForm9::TForm9(varkul::ui::FormMainBase* main, QWidget* parent) : QDialog(parent), main_(main)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("محاسبه اعتبار لازم جهت ارسال بعدی"));
    setLayoutDirection(Qt::RightToLeft);
    setFont(varkul::ui::persianFont(9));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);

    // Every number box starts at "0", reads left to right and is right aligned at width 150; Edit2
    // and Edit3 set their own widths afterwards.
    auto number = [this](const char* name) {
        auto* e = new QLineEdit(QStringLiteral("0"), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setLayoutDirection(Qt::LeftToRight);
        e->setAlignment(Qt::AlignRight);
        e->setFixedWidth(150);
        contacts::takeAsciiDigits(e);
        return e;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };

    Edit1 = number("Edit1");
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setMinimumWidth(220);
    RadioButton1 = new QRadioButton(QStringLiteral("متن پیام مورد نظر شامل چند بخش ( پیام)  می باشد"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    Edit2 = number("Edit2");
    Edit2->setFixedWidth(70);
    RadioButton2 = new QRadioButton(QStringLiteral("وارد کردن متن جهت محاسبه خودکار تعداد بخشهای هر پیام"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    tlSMSCoding = new QLabel(QStringLiteral("0,160,GSM"), this);
    tlSMSCoding->setObjectName(QStringLiteral("tlSMSCoding"));
    tlSMSCoding->setLayoutDirection(Qt::LeftToRight);
    tmSMSText = new QPlainTextEdit(this);
    tmSMSText->setObjectName(QStringLiteral("tmSMSText"));
    tmSMSText->setLayoutDirection(Qt::RightToLeft);
    tmSMSText->setFixedHeight(80);
    BitBtn1 = new QPushButton(QStringLiteral("محاسبه"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    Edit3 = number("Edit3");
    Edit3->setReadOnly(true);
    Edit3->setFixedWidth(170);

    auto* grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("مبلغ هر پیام با توجه به سیم کارت در حال استفاده و تعرفه فعلی")), 0, 0);
    auto* price = new QHBoxLayout;
    price->addWidget(Edit1);
    price->addWidget(label(QStringLiteral("ریال")));
    price->addStretch();
    grid->addLayout(price, 0, 1);
    grid->addWidget(label(QStringLiteral("انتخاب گروه مورد نظر")), 1, 0);
    grid->addWidget(DBLookupComboBox1, 1, 1, Qt::AlignLeading);
    grid->setColumnStretch(0, 1);

    auto* parts = new QGroupBox(this);
    auto* pl = new QGridLayout(parts);
    pl->addWidget(RadioButton1, 0, 0);
    pl->addWidget(Edit2, 0, 1, Qt::AlignLeading);
    pl->addWidget(RadioButton2, 1, 0);
    pl->addWidget(tlSMSCoding, 1, 1, Qt::AlignLeading);
    pl->addWidget(tmSMSText, 2, 0, 1, 2);

    auto* result = new QHBoxLayout;
    result->addWidget(BitBtn1);
    result->addSpacing(16);
    result->addWidget(label(QStringLiteral("سیم کارت شما جهت ارسال بعدی نیاز به ")));
    result->addWidget(Edit3);
    result->addWidget(label(QStringLiteral("ریال ، شارژ دارد")));
    result->addStretch();

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(16, 16, 16, 16);
    top->setSpacing(12);
    top->addLayout(grid);
    top->addWidget(parts);
    top->addLayout(result);
    setFixedSize(660, 360);

    // These are connected to clicked, not toggled: the handlers' own setChecked calls do not emit
    // clicked, so they cannot call each other in a loop.
    connect(RadioButton1, &QRadioButton::clicked, this, &TForm9::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TForm9::RadioButton2Click);
    connect(tmSMSText, &QPlainTextEdit::textChanged, this, &TForm9::tmSMSTextChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm9::BitBtn1Click);
    // The filters let a focus change alone switch the mode (see eventFilter).
    Edit2->installEventFilter(this);
    tmSMSText->installEventFilter(this);
    RadioButton1->setChecked(true);
    setSampleGrey(true);
}

// An explicitly set store wins; otherwise the main window's is used, and the result is null when
// neither exists.
varkul::Store* TForm9::theStore() const
{
    if (store)
        return store;
    varkul::ui::FormMainBase* m = main_;
    return m ? m->store : nullptr;
}

TKylixSMS* TForm9::theControl() const
{
    if (control)
        return control;
    varkul::ui::FormMainBase* m = main_;
    return m ? m->KylixSMS : nullptr;
}

// Only the flag and the base colour change; the sample box stays enabled and editable in both
// modes.
void TForm9::setSampleGrey(bool grey)
{
    sampleGrey_ = grey;
    QPalette pal = tmSMSText->palette();
    pal.setColor(QPalette::Base, grey ? QColor(0xDD, 0xDD, 0xDD) : QColor(Qt::white));
    tmSMSText->setPalette(pal);
}

bool TForm9::eventFilter(QObject* watched, QEvent* event)
{
    // Only FocusIn on the two watched widgets is acted on, and every event still goes on to
    // QDialog, so the focus change itself is not stopped.
    if (event->type() == QEvent::FocusIn) {
        if (watched == Edit2)
            Edit2Enter();
        else if (watched == tmSMSText)
            tmSMSTextEnter();
    }
    return QDialog::eventFilter(watched, event);
}

void TForm9::showEvent(QShowEvent* event)
{
    // Centring happens only when the main window exists and is visible, and it runs before
    // FormShow and the base show handling.
    if (QWidget* m = main_; m && m->isVisible())
        move(m->geometry().center() - QPoint(width() / 2, height() / 2));
    FormShow();
    QDialog::showEvent(event);
}

void TForm9::FormShow()
{
    if (varkul::Store* s = theStore()) {
        // Closing and refreshing re-reads the groups each time the dialog opens; the model is set
        // only when it differs, so later shows do not rebind the combo.
        varkul::GroupListModel* list = s->ADOQuery1();
        list->close();
        list->refresh();
        if (DBLookupComboBox1->model() != list) {
            DBLookupComboBox1->setModel(list);
            DBLookupComboBox1->setModelColumn(list->gnameColumn());
        }
    }
    // Index -1 leaves no group chosen, so a calculation without a new choice is refused in
    // BitBtn1Click.
    DBLookupComboBox1->setCurrentIndex(-1);
    setSampleGrey(true);
    RadioButton1->setChecked(true);
    Edit1->setText(QStringLiteral("0"));
    Edit2->setText(QStringLiteral("0"));
    Edit3->setText(QStringLiteral("0"));
    // Clearing would emit textChanged and run tmSMSTextChange, which would switch to RadioButton2
    // and whiten the box; the blocker lasts to the end of the function.
    const QSignalBlocker quiet(tmSMSText);
    tmSMSText->clear();
}

// Every way of closing goes through done (accept, reject, Esc), so FormClose runs first each time.
void TForm9::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TForm9::FormClose()
{
    // The member count is read by a count query; nothing stays open.
}

void TForm9::Edit2Enter()
{
    setSampleGrey(true);
    RadioButton1->setChecked(true);
}

void TForm9::RadioButton1Click()
{
    if (RadioButton1->isChecked())
        setSampleGrey(true);
}

void TForm9::RadioButton2Click()
{
    if (RadioButton2->isChecked())
        setSampleGrey(false);
}

void TForm9::tmSMSTextEnter()
{
    // Recomputing on entry makes Edit2 and the coding label match whatever text the box already
    // holds.
    setSampleGrey(false);
    tmSMSTextChange();
    RadioButton2->setChecked(true);
}

void TForm9::tmSMSTextChange()
{
    // Without a modem control the info is an empty string. Each edit overwrites any count typed
    // into Edit2 with the one derived from the text.
    const QString info = theControl() ? theControl()->GetSMSCodingInfo(tmSMSText->toPlainText()) : QString();
    tlSMSCoding->setText(info);
    Edit2->setText(partsFromCodingInfo(info));
    setSampleGrey(false);
    RadioButton2->setChecked(true);
}

void TForm9::BitBtn1Click()
{
    varkul::Store* s = theStore();
    const int row = DBLookupComboBox1->currentIndex();
    // A group counts as chosen only with a store, a valid row and non-empty combo text.
    const bool chosen = s && row >= 0 && !DBLookupComboBox1->currentText().isEmpty();
    QString tableError;
    // The lambda captures s, row and tableError by reference. The member count is read only if
    // computeCredit calls it, and a failed read records the store's error instead of returning a
    // count.
    const Outcome outcome = computeCredit(Edit1->text(), chosen, Edit2->text(), [&]() -> std::optional<qint64> {
        const varkul::Group g = s->ADOQuery1()->groupAt(row);
        const std::optional<int> n = s->memberCount(g.gcode);
        if (!n)
            tableError = s->lastError();
        return n;
    });
    // A refused calculation leaves no result of an earlier one in the box.
    if (!tableError.isEmpty()) {
        Edit3->clear();
        varkul::ui::ShowErrorBox(tableError, this);
        return;
    }
    // A non-empty message is a refusal. Otherwise outcome.credit is taken to hold a value and is
    // shown.
    if (!outcome.message.isEmpty()) {
        Edit3->clear();
        varkul::ui::ShowMessage(outcome.message, this);
        return;
    }
    Edit3->setText(QString::number(*outcome.credit));
}

namespace varkul::calculator {

void showCreditCalculator(const varkul::ui::Windows& windows)
{
    // qobject_cast gives null when windows.Form9 is null or not a TForm9, and then nothing opens;
    // exec blocks until the dialog closes.
    if (auto* dlg = qobject_cast<TForm9*>(windows.Form9))
        dlg->exec();
}

} // namespace varkul::calculator
