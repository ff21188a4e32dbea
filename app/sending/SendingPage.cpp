/*
 * Builds the message-sending page (a text editor with a coding indicator, a choice of recipients,
 * and delivery and error-control options) and turns what the operator set into a SendRequest. The
 * constructor first calls buildEditor, buildRecipients and buildOptions to create the widgets,
 * then lays them out, binds the modem options and the send settings, and starts in number mode.
 * The Send and Schedule buttons call request(), which reads every box at that moment, and pass the
 * result to the sendRequested or scheduleRequested hooks. One event filter handles key presses in
 * the number boxes, focus-in mode switching, the filter label's click and the colour list. The
 * optional hooks chooseFile, chooseColour and dateFilterDialog take the place of the built-in
 * dialogs.
 */
#include "SendingPage.h"

#include "DateFilterDialog.h"
#include "MemberRules.h"
#include "ModemOptions.h"
#include "PageParts.h"
#include "ProgramFolder.h"
#include "SendSettings.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"
#include "ui/Pictures.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextCursor>
#include <QVBoxLayout>

namespace varkul::sending {

// Shown by SpeedButton14Click when the text already holds kPlaceholder, so a message carries at
// most one name placeholder. kPlaceholderInserted follows a successful insertion.
const QString kPlaceholderTaken =
    QStringLiteral("کاربر گرامی : درج نام و نام خانوادگی , فقط در یک قسمت از پیام امکان پذیر می باشد");
const QString kPlaceholderInserted = QStringLiteral(
    "نام و نام خانوادگی هر یک از اعضا , پس از استخراج از بانک اطلاعات در این قسمت از پیام درج خواهد گردید");
// BitBtn2Click shows this when a range box is empty, and shows kRangeNotNumber when either box
// fails toLongLong after asciiDigits. A 20-digit value, for example, overflows qint64 and fails.
const QString kRangeMissing = QStringLiteral("ابتدا نقطه آغاز و پایان شماره های بازه مورد نظر را وارد نمایید");
const QString kRangeNotNumber =
    QStringLiteral("شماره های آغاز و پایان بازه باید عدد صحیح و حداکثر ۱۹ رقمی باشند");

// Built once, on the first call, as a function-local static. ComboBox2 adds its rows in this
// order, so a ComboBox2 index is also an index into this list, which ComboBox2Change depends on.
const std::vector<TextColour>& textColours()
{
    static const std::vector<TextColour> list{
        {"Black", QColor(0, 0, 0)},       {"Green", QColor(0, 128, 0)},     {"Olive", QColor(128, 128, 0)},
        {"Vavy", QColor(0, 0, 128)},      {"Purple", QColor(128, 0, 128)},  {"Teal", QColor(0, 128, 128)},
        {"Gray", QColor(128, 128, 128)},  {"Silver", QColor(192, 192, 192)}, {"Red", QColor(255, 0, 0)},
        {"Lime", QColor(0, 255, 0)},      {"Yellow", QColor(255, 255, 0)},
    };
    return list;
}

namespace {

// Makes an auto-raised 26×24 button with a 16-pixel icon taken from ui::icon. The parent owns the
// button, and the object name lets findChild locate it.
QToolButton* toolButton(QWidget* parent, const char* name, const char* iconName, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(varkul::ui::icon(QString::fromLatin1(iconName)));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(26, 24);
    return b;
}

// Every number box runs left to right whatever the page direction. Beyond contacts::keepDigits,
// its typed keys also pass through numberKey by way of eventFilter.
QLineEdit* numberBox(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setLayoutDirection(Qt::LeftToRight);
    contacts::keepDigits(e, true);
    return e;
}

// Key filter of the number boxes: digits, "+" and backspace are typed; Enter
// moves the focus to next; every other character is discarded.
bool numberKey(const QKeyEvent* key, QWidget* next)
{
    using contacts::KeyKind;
    // Returning true consumes the key. Returning false lets the event go on to the box itself, so
    // the box handles those keys normally.
    switch (contacts::kindOf(key)) {
    case KeyKind::Enter:
        next->setFocus(Qt::OtherFocusReason);
        return true;
    case KeyKind::OtherCharacter:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The three build methods must run before the layout below, which uses the members they create.
// The options group is kept only in a local inside buildOptions, so it is found here by its object
// name.
SendingPage::SendingPage(varkul::ui::FormMainBase& main, varkul::modem::ModemOptions* options, QWidget* parent)
    : Page(QStringLiteral("ارسال پیام"), parent), main_(main), options_(options)
{
    setObjectName(QStringLiteral("SendingPage"));
    buildEditor();
    buildRecipients();
    buildOptions();

    auto* holder = new QWidget(this);
    // The holder gets a fixed rectangle: the page's content area, inset 10 px on each side and 8
    // px at the bottom. No parent layout manages it.
    holder->setGeometry(contentRect().adjusted(10, 0, -10, -8));
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    outer->addWidget(GroupBox3, 1);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(8);
    auto* right = new QVBoxLayout;  // first in a right-to-left row: the right-hand column
    right->setSpacing(6);
    right->addWidget(GroupBox4);
    right->addWidget(GroupBox14);
    right->addStretch(1);
    // The right column (recipients and date filter) and the left column (options and buttons)
    // share the row width at 3:2.
    lower->addLayout(right, 3);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(findChild<QGroupBox*>(QStringLiteral("GroupBoxOptions")));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addWidget(btnSchedule);
    buttons->addWidget(BitBtn1);
    left->addLayout(buttons);
    left->addStretch(1);
    lower->addLayout(left, 2);
    outer->addLayout(lower);

    // With no modem options, the flash and report boxes are not bound. rerunIndicator lets the
    // options refresh the coding indicator, and sendTargetIsSingleNumber reports whether number
    // mode is selected.
    if (options_) {
        options_->bindFlash(cbFlashSMS);
        options_->bindRequestReport(cbRequestReport);
        options_->rerunIndicator = [this] { tmSMSTextChange(); };
        options_->sendTargetIsSingleNumber = [this] { return RadioButton1->isChecked(); };
    }
    // bindSettings runs after buildOptions, so it writes the finished default box states into the
    // settings. modeChanged is also called directly, so GroupBox14's visibility and CheckBox6 are
    // set even when checking RadioButton1 emits nothing.
    bindSettings();
    RadioButton1->setChecked(true);
    modeChanged();
}

// The delivery-report box and error control edit the send settings and show them.
void SendingPage::bindSettings()
{
    // With no send settings, the report box, error-control box and slider edit nothing and are
    // never updated from the settings.
    SendSettings* settings = main_.sendSettings;
    if (!settings)
        return;
    // Copies the whole control struct and changes only requestReport, so the other control fields
    // held in the settings are kept.
    auto editReport = [this, settings] {
        ControlSettings c = settings->control();
        c.requestReport = cbRequestReport->isChecked();
        settings->setControl(c);
    };
    auto editErrorControl = [this, settings] {
        settings->setErrorControl(ErrorControl{CheckBox7->isChecked(), TrackBar1->value()});
    };
    connect(cbRequestReport, &QCheckBox::toggled, this, editReport);
    connect(CheckBox7, &QCheckBox::toggled, this, editErrorControl);
    connect(TrackBar1, &QSlider::valueChanged, this, editErrorControl);
    // Writes back only when the box differs from the settings. That way a settings change and the
    // box's toggled handler stop after one round instead of feeding each other.
    connect(settings, &SendSettings::controlChanged, this, [this, settings] {
        if (cbRequestReport->isChecked() != settings->control().requestReport)
            cbRequestReport->setChecked(settings->control().requestReport);
    });
    connect(settings, &SendSettings::errorControlChanged, this, [this, settings] {
        const ErrorControl& e = settings->errorControl();
        // CheckBox7Click is connected to clicked, which setChecked does not emit, so it is called
        // here to keep the slider's enabled state in step with the box.
        if (CheckBox7->isChecked() != e.enabled) {
            CheckBox7->setChecked(e.enabled);
            CheckBox7Click();
        }
        if (TrackBar1->value() != e.tolerance)
            TrackBar1->setValue(e.tolerance);
    });
    // Pushes the page's current box and slider values into the settings once, so both sides agree
    // before the first edit.
    editReport();
    editErrorControl();
}

// --- building ---------------------------------------------------------------------------

void SendingPage::buildEditor()
{
    // The group title is bold. Each control inside gets the plain font or its own font.
    GroupBox3 = new QGroupBox(QStringLiteral("متن پيام"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setFont(varkul::ui::persianFont(9, true));
    const QFont plain = varkul::ui::persianFont(9);

    SpeedButton3 = toolButton(GroupBox3, "SpeedButton3", "editor-clear", QStringLiteral("پاک کردن صفحه"));
    SpeedButton1 = toolButton(GroupBox3, "SpeedButton1", "editor-save", QStringLiteral("ذخیره متن"));
    SpeedButton2 = toolButton(GroupBox3, "SpeedButton2", "editor-load",
                              QStringLiteral("بارگذاری متن از روی فایل ذخیره شده"));
    SpeedButton14 = toolButton(
        GroupBox3, "SpeedButton14", "editor-name",
        QStringLiteral("استخراح نام هر مخاطب از بانک اطلاعات و درج  در این محل از متن پیام"));
    SpeedButton5 = toolButton(GroupBox3, "SpeedButton5", "align-left", QStringLiteral("چپ چین"));
    SpeedButton6 = toolButton(GroupBox3, "SpeedButton6", "align-center", QStringLiteral("وسط چین"));
    SpeedButton7 = toolButton(GroupBox3, "SpeedButton7", "align-right", QStringLiteral("راست چین"));
    SpeedButton4 = toolButton(GroupBox3, "SpeedButton4", "editor-background", QStringLiteral("تغییر رنگ زمینه "));

    ComboBox1 = new QComboBox(GroupBox3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Typed sizes are not added to the list (NoInsert). The handler is connected only at the end
    // of buildEditor, so setting the prompt text here does not run ComboBox1Change.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    contacts::takeAsciiDigits(ComboBox1->lineEdit());
    ComboBox1->addItems({"8", "10", "12", "14", "18", "24"});
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("Font Size"));
    ComboBox2 = new QComboBox(GroupBox3);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    for (const TextColour& c : textColours())
        ComboBox2->addItem(QString::fromLatin1(c.name));
    // The colour list is not editable. With index -1 it shows the placeholder until a colour is
    // picked.
    ComboBox2->setPlaceholderText(QStringLiteral("Text Color"));
    ComboBox2->setCurrentIndex(-1);
    for (QComboBox* c : {ComboBox1, ComboBox2}) {
        c->setFont(plain);
        c->setLayoutDirection(Qt::LeftToRight);
        c->setFixedWidth(96);
    }
    // The filter discards typing in this list; see eventFilter.
    ComboBox2->installEventFilter(this);

    // A starting value for the coding indicator. tmSMSTextChange replaces it with GetSMSCodingInfo
    // output on each text change when KylixSMS exists.
    tlSMSCoding = new QLabel(QStringLiteral("0,160,GSM"), GroupBox3);
    tlSMSCoding->setObjectName(QStringLiteral("tlSMSCoding"));
    tlSMSCoding->setFont(plain);
    tlSMSCoding->setLayoutDirection(Qt::LeftToRight);

    // Hidden and read-only, this box only holds the placeholder text that SpeedButton14Click
    // inserts into the message.
    Edit16 = new QLineEdit(kPlaceholder, GroupBox3);
    Edit16->setObjectName(QStringLiteral("Edit16"));
    Edit16->setReadOnly(true);
    Edit16->hide();

    tmSMSText = new QTextEdit(GroupBox3);
    tmSMSText->setObjectName(QStringLiteral("tmSMSText"));
    // Pasted content arrives as plain text, which matches messageText reading the raw document
    // text.
    tmSMSText->setAcceptRichText(false);
    tmSMSText->setLayoutDirection(Qt::RightToLeft);
    tmSMSText->setLineWrapMode(QTextEdit::WidgetWidth);
    tmSMSText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tmSMSText->setFont(varkul::ui::persianFont(8));
    // Setting the direction on the document's default option covers every block. setAlignment
    // later edits this same option, so the direction is kept.
    QTextOption option = tmSMSText->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    tmSMSText->document()->setDefaultTextOption(option);

    // Tool row, from left to right: clear, save, load, name, left, centre,
    // right, background, font size, text colour; the indicator at the far left
    // above the memo.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    tools->setDirection(QBoxLayout::RightToLeft);  // reversed in a right-to-left box: left to right
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton3, SpeedButton1, SpeedButton2, SpeedButton14,
                                                      SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton4})
        tools->addWidget(w);
    tools->addSpacing(6);
    tools->addWidget(ComboBox1);
    tools->addWidget(ComboBox2);
    tools->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setDirection(QBoxLayout::RightToLeft);
    top->addWidget(tlSMSCoding);
    top->addSpacing(12);
    top->addLayout(tools, 1);

    auto* box = new QVBoxLayout(GroupBox3);
    box->setContentsMargins(8, 14, 8, 8);
    box->setSpacing(4);
    box->addLayout(top);
    box->addWidget(tmSMSText, 1);

    // All handlers are connected after the initial values are set, so building the editor fires
    // none of them.
    connect(tmSMSText, &QTextEdit::textChanged, this, &SendingPage::tmSMSTextChange);
    connect(SpeedButton3, &QToolButton::clicked, this, &SendingPage::SpeedButton3Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &SendingPage::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &SendingPage::SpeedButton2Click);
    connect(SpeedButton14, &QToolButton::clicked, this, &SendingPage::SpeedButton14Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &SendingPage::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &SendingPage::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &SendingPage::SpeedButton7Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &SendingPage::SpeedButton4Click);
    connect(ComboBox1, &QComboBox::editTextChanged, this, &SendingPage::ComboBox1Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &SendingPage::ComboBox2Change);
}

// Each mode pairs a radio button with the box beside it; focusing that box selects the mode
// through eventFilter.
void SendingPage::buildRecipients()
{
    GroupBox4 = new QGroupBox(QStringLiteral("ارسال به"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setFont(varkul::ui::persianFont(9, true));
    const QFont plain = varkul::ui::persianFont(9);

    RadioButton1 = new QRadioButton(QStringLiteral("ارسال به شماره"), GroupBox4);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("ارسال به گروه"), GroupBox4);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("ارسال به کليه گروه ها"), GroupBox4);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton5 = new QRadioButton(QStringLiteral("ارسال به بازه شماره های"), GroupBox4);
    RadioButton5->setObjectName(QStringLiteral("RadioButton5"));

    teSMSNumber = numberBox(GroupBox4, "teSMSNumber");
    DBLookupComboBox1 = new QComboBox(GroupBox4);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    // Without a store the group picker stays empty, so sendToGroup finds no name and returns
    // false.
    if (main_.store)
        contacts::bindGroupPicker(DBLookupComboBox1, main_.store->ADOQuery1());
    Edit1 = numberBox(GroupBox4, "Edit1");
    // Edit1 is read-only and shows fixed text. Focusing it selects AllGroups mode.
    Edit1->setText(QStringLiteral("              Send  To  All"));
    Edit1->setReadOnly(true);
    Edit2 = numberBox(GroupBox4, "Edit2");
    Edit3 = numberBox(GroupBox4, "Edit3");

    auto* range = new QHBoxLayout;
    range->setSpacing(6);
    range->addWidget(Edit2, 1);
    range->addWidget(new QLabel(QStringLiteral("الی"), GroupBox4));
    range->addWidget(Edit3, 1);

    auto* grid = new QGridLayout(GroupBox4);
    grid->setContentsMargins(8, 14, 8, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->addWidget(RadioButton1, 0, 0);
    grid->addWidget(teSMSNumber, 0, 1);
    grid->addWidget(RadioButton2, 1, 0);
    grid->addWidget(DBLookupComboBox1, 1, 1);
    grid->addWidget(RadioButton3, 2, 0);
    grid->addWidget(Edit1, 2, 1);
    grid->addWidget(RadioButton5, 3, 0);
    grid->addLayout(range, 3, 1);
    grid->setColumnStretch(1, 1);
    // The group title stays bold, and each child is switched to the plain font.
    for (QWidget* w : GroupBox4->findChildren<QWidget*>())
        w->setFont(plain);

    GroupBox14 = new QGroupBox(this);
    GroupBox14->setObjectName(QStringLiteral("GroupBox14"));
    CheckBox6 = new QCheckBox(GroupBox14);
    CheckBox6->setObjectName(QStringLiteral("CheckBox6"));
    Label85 = new QLabel(QStringLiteral("فیلتر تاریخ فعال گردد"), GroupBox14);
    Label85->setObjectName(QStringLiteral("Label85"));
    Label85->setFont(plain);
    Label85->setCursor(Qt::PointingHandCursor);
    auto* filterRow = new QHBoxLayout(GroupBox14);
    filterRow->setContentsMargins(8, 4, 8, 4);
    filterRow->addWidget(CheckBox6);
    filterRow->addWidget(Label85);
    filterRow->addStretch(1);
    // Hidden until modeChanged shows it in the two group modes.
    GroupBox14->hide();

    // eventFilter handles key presses, focus-in and label clicks for these widgets.
    for (QWidget* w : std::initializer_list<QWidget*>{teSMSNumber, DBLookupComboBox1, Edit1, Edit2, Edit3, Label85})
        w->installEventFilter(this);
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3, RadioButton5})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                modeChanged();
        });
    connect(CheckBox6, &QCheckBox::clicked, this, &SendingPage::CheckBox6Click);
}

// The group is not kept in a member. The constructor finds it by its object name
// "GroupBoxOptions", so that name must stay.
void SendingPage::buildOptions()
{
    auto* group = new QGroupBox(QStringLiteral("تنظیمات ارسال"), this);
    group->setObjectName(QStringLiteral("GroupBoxOptions"));
    group->setFont(varkul::ui::persianFont(9, true));

    cbRequestReport = new QCheckBox(QStringLiteral("دریافت گزارش تحويل پيام"), group);
    cbRequestReport->setObjectName(QStringLiteral("cbRequestReport"));
    auto* flashPair = new QWidget(group);
    // The two delivery radios share flashPair as their parent, so auto-exclusivity makes them one
    // choice. RadioButton4 starts checked, meaning no flash.
    cbFlashSMS = new QRadioButton(QStringLiteral("نمايش پيام روي صفحه تلفن مخاطب"), flashPair);
    cbFlashSMS->setObjectName(QStringLiteral("cbFlashSMS"));
    RadioButton4 = new QRadioButton(QStringLiteral("ورود به صندوق دريافت تلفن مخاطب"), flashPair);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    RadioButton4->setChecked(true);
    auto* pair = new QVBoxLayout(flashPair);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(2);
    pair->addWidget(RadioButton4);
    pair->addWidget(cbFlashSMS);

    CheckBox7 = new QCheckBox(QStringLiteral("کنترل خطا  هنگام ارسال"), group);
    CheckBox7->setObjectName(QStringLiteral("CheckBox7"));
    CheckBox7->setChecked(true);
    TrackBar1 = new QSlider(Qt::Horizontal, group);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // Tolerance runs from 1 to 20 and starts at 8. These values reach ErrorControl through
    // editErrorControl.
    TrackBar1->setRange(1, 20);
    TrackBar1->setValue(8);
    TrackBar1->setPageStep(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    // Position 1 ("زیاد") at the left end, 20 ("کم") at the right end.
    auto* slider = new QWidget(group);
    // A fixed left-to-right direction stops the page's right-to-left direction from mirroring the
    // slider row.
    slider->setLayoutDirection(Qt::LeftToRight);
    auto* sliderRow = new QHBoxLayout(slider);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    sliderRow->addWidget(new QLabel(QStringLiteral("زیاد"), slider));
    sliderRow->addWidget(TrackBar1, 1);
    sliderRow->addWidget(new QLabel(QStringLiteral("کم"), slider));

    auto* box = new QVBoxLayout(group);
    box->setContentsMargins(8, 14, 8, 8);
    box->setSpacing(4);
    box->addWidget(cbRequestReport);
    box->addWidget(flashPair);
    box->addWidget(CheckBox7);
    box->addWidget(slider);
    for (QWidget* w : group->findChildren<QWidget*>())
        w->setFont(varkul::ui::persianFont(9));

    BitBtn2 = new QPushButton(QStringLiteral("     ارسال"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("ارسال پیام"));
    BitBtn1 = new QPushButton(QStringLiteral("    انصراف"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("انصراف"));
    btnSchedule = new QPushButton(QStringLiteral("زمان بندی"), this);
    btnSchedule->setObjectName(QStringLiteral("btnSchedule"));
    btnSchedule->setToolTip(QStringLiteral("ارسال این پیام در زمانی دیگر یا هر روز"));
    // The request is built when the button is clicked, without the range checks BitBtn2Click
    // makes. Nothing happens while scheduleRequested is unset.
    connect(btnSchedule, &QPushButton::clicked, this, [this] {
        if (scheduleRequested)
            scheduleRequested(request());
    });
    for (QPushButton* b : {BitBtn2, btnSchedule, BitBtn1}) {
        b->setFont(varkul::ui::persianFont(9, true));
        b->setMinimumHeight(30);
    }

    // CheckBox7 uses clicked rather than toggled, so changes made in code do not reach
    // CheckBox7Click; bindSettings calls it itself.
    connect(CheckBox7, &QCheckBox::clicked, this, &SendingPage::CheckBox7Click);
    connect(BitBtn2, &QPushButton::clicked, this, &SendingPage::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &SendingPage::BitBtn1Click);
}

// --- the message text ------------------------------------------------------------------

QString SendingPage::messageText() const
{
    // The raw text keeps every character (no-break spaces included); blocks
    // and line separators become lines.
    QString text = tmSMSText->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return varkul::TextFile::toCrLf(text);
}

void SendingPage::setMessageText(const QString& text)
{
    // The reverse of messageText: the text passes through TextFile::toLf first. setPlainText emits
    // textChanged, so the coding indicator refreshes.
    tmSMSText->setPlainText(varkul::TextFile::toLf(text));
}

void SendingPage::tmSMSTextChange()
{
    // Without KylixSMS, the indicator keeps whatever text it last had.
    if (main_.KylixSMS)
        tlSMSCoding->setText(main_.KylixSMS->GetSMSCodingInfo(messageText()));
}

void SendingPage::SpeedButton3Click() { tmSMSText->clear(); }

QString SendingPage::chosenFile(bool save)
{
    // The hook replaces the dialog. An empty string from either path means nothing was chosen.
    if (chooseFile)
        return chooseFile(save);
    const QString filter = QStringLiteral("Text Files (*.txt)");
    // The dialog opens in the current directory. A typed name without a suffix gets ".txt".
    // Cancelling, or a selection with no files, returns an empty string.
    QFileDialog dialog(this, QString(), QDir::currentPath(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

void SendingPage::SpeedButton1Click()
{
    const QString path = chosenFile(true);
    if (!path.isEmpty()) {
        QString error;
        if (varkul::TextFile::write(path, messageText(), &error) != varkul::TextFile::Status::Ok)
            varkul::ui::ShowErrorBox(error, this);
    }
    // The current directory is reset to the program folder on every path, including cancel and a
    // failed write.
    QDir::setCurrent(varkul::programFolder());
}

void SendingPage::SpeedButton2Click()
{
    const QString path = chosenFile(false);
    if (!path.isEmpty()) {
        QString text, error;
        // Each of the three statuses is handled. Missing gets its own message naming the path, and
        // Failed shows the error text from read.
        switch (varkul::TextFile::read(path, text, &error)) {
        case varkul::TextFile::Status::Ok:
            setMessageText(text);
            break;
        case varkul::TextFile::Status::Missing:
            varkul::ui::ShowErrorBox(QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(path),
                                     this);
            break;
        case varkul::TextFile::Status::Failed:
            varkul::ui::ShowErrorBox(error, this);
            break;
        }
    }
    QDir::setCurrent(varkul::programFolder());
}

void SendingPage::SpeedButton14Click()
{
    // The whole message text is checked for an existing placeholder before another can be
    // inserted.
    if (messageText().contains(kPlaceholder)) {
        varkul::ui::ShowMessage(kPlaceholderTaken, this);
        return;
    }
    // The placeholder goes in at the cursor and replaces any selected text.
    tmSMSText->textCursor().insertText(Edit16->text());
    varkul::ui::ShowMessage(kPlaceholderInserted, this);
}

void SendingPage::setAlignment(Qt::Alignment alignment)
{
    QTextOption option = tmSMSText->document()->defaultTextOption();
    // AlignAbsolute makes left and right mean the screen sides, which a right-to-left document
    // would otherwise swap.
    option.setAlignment(alignment | Qt::AlignAbsolute);
    tmSMSText->document()->setDefaultTextOption(option);
}

void SendingPage::SpeedButton5Click() { setAlignment(Qt::AlignLeft); }
void SendingPage::SpeedButton6Click() { setAlignment(Qt::AlignHCenter); }
void SendingPage::SpeedButton7Click() { setAlignment(Qt::AlignRight); }

void SendingPage::SpeedButton4Click()
{
    // The memo's background is the palette's Base role. A chooseColour hook returning nothing, or
    // an invalid colour from the dialog, leaves it unchanged.
    const QColor current = tmSMSText->palette().color(QPalette::Base);
    std::optional<QColor> chosen;
    if (chooseColour) {
        chosen = chooseColour(current);
    } else {
        const QColor c = QColorDialog::getColor(current, this);
        if (c.isValid())
            chosen = c;
    }
    if (!chosen)
        return;
    QPalette pal = tmSMSText->palette();
    pal.setColor(QPalette::Base, *chosen);
    tmSMSText->setPalette(pal);
}

// This runs on every edit of the text. Typing "14" applies size 1 and then size 14. A value of
// zero or less is ignored, and text that strToInt rejects shows that error's text.
void SendingPage::ComboBox1Change()
{
    try {
        const int size = varkul::modem::strToInt(ComboBox1->currentText());
        if (size <= 0)
            return;
        QFont font = tmSMSText->font();
        font.setPointSize(size);
        tmSMSText->setFont(font);
    } catch (const varkul::modem::ConversionError& e) {
        varkul::ui::ShowErrorBox(e.text(), this);
    }
}

void SendingPage::ComboBox2Change()
{
    const int index = ComboBox2->currentIndex();
    // Index -1, the placeholder state, and any index outside textColours are ignored.
    if (index < 0 || index >= int(textColours().size()))
        return;
    QPalette pal = tmSMSText->palette();
    pal.setColor(QPalette::Text, textColours()[std::size_t(index)].colour);
    tmSMSText->setPalette(pal);
}

// --- send modes --------------------------------------------------------------------------

SendMode SendingPage::mode() const
{
    // The mode is read from the radio buttons in this order. Number is the result whenever none of
    // the other three is checked.
    if (RadioButton2->isChecked())
        return SendMode::Group;
    if (RadioButton3->isChecked())
        return SendMode::AllGroups;
    if (RadioButton5->isChecked())
        return SendMode::Range;
    return SendMode::Number;
}

// Checking a different radio emits toggled, which runs modeChanged. Choosing the mode already
// selected emits nothing, so the date filter stays as it was.
void SendingPage::selectMode(SendMode m)
{
    switch (m) {
    case SendMode::Number: RadioButton1->setChecked(true); break;
    case SendMode::Group: RadioButton2->setChecked(true); break;
    case SendMode::AllGroups: RadioButton3->setChecked(true); break;
    case SendMode::Range: RadioButton5->setChecked(true); break;
    }
}

void SendingPage::sendToNumber(const QString& number)
{
    selectMode(SendMode::Number);
    teSMSNumber->setText(number);
}

// Needs an exact name match. When the name is not found, the mode and the picker stay unchanged.
bool SendingPage::sendToGroup(const QString& name)
{
    const int row = DBLookupComboBox1->findText(name, Qt::MatchExactly);
    if (row < 0)
        return false;
    selectMode(SendMode::Group);
    DBLookupComboBox1->setCurrentIndex(row);
    return true;
}

// RadioButton1Click, RadioButton2Click, RadioButton3Click, RadioButton5Click:
// the date filter box is shown in the group modes only, and every change of
// mode switches the filter off.
void SendingPage::modeChanged()
{
    // setChecked does not emit clicked, so turning the filter off here never opens the date dialog
    // through CheckBox6Click.
    const SendMode m = mode();
    GroupBox14->setVisible(m == SendMode::Group || m == SendMode::AllGroups);
    CheckBox6->setChecked(false);
}

TForm7* SendingPage::filterDialog() const
{
    // The dateFilterDialog hook comes first. Otherwise the main window's Form7 is used, and the
    // result is null if that window is not a TForm7.
    return dateFilterDialog ? dateFilterDialog : qobject_cast<TForm7*>(main_.windows.Form7);
}

void SendingPage::CheckBox6Click()
{
    // Unticking only turns the filter off. Ticking opens the dialog modally, and without a dialog
    // the box is unticked again.
    if (!CheckBox6->isChecked())
        return;
    TForm7* dialog = filterDialog();
    if (!dialog) {
        CheckBox6->setChecked(false);
        return;
    }
    dialog->exec();
    if (!dialog->FilterConfirmed)
        CheckBox6->setChecked(false);
    // filterKind is read from the dialog after it closes, whether or not it was confirmed.
    // request() pairs it with CheckBox6's state.
    filterKind = dialog->birthdaySelected() ? DateKind::Birthday : DateKind::Contract;
}

// click() toggles the box and emits clicked, so the label behaves as the checkbox's caption and
// runs CheckBox6Click.
void SendingPage::Label85Click() { CheckBox6->click(); }

void SendingPage::CheckBox7Click() { TrackBar1->setEnabled(CheckBox7->isChecked()); }

// Enter moves the focus from the number box or the range end to the Send button, and from the
// range start to the range end.
bool SendingPage::teSMSNumberKeyPress(const QKeyEvent* key) { return numberKey(key, BitBtn2); }
bool SendingPage::Edit2KeyPress(const QKeyEvent* key) { return numberKey(key, Edit3); }
bool SendingPage::Edit3KeyPress(const QKeyEvent* key) { return numberKey(key, BitBtn2); }

// --- Send and clear ------------------------------------------------------------------------

SendRequest SendingPage::request() const
{
    // A range box that does not parse gives 0 from toLongLong. Only BitBtn2Click checks the range
    // boxes before building a request.
    SendRequest r;
    r.mode = mode();
    r.number = contacts::asciiDigits(teSMSNumber->text());
    r.groupName = contacts::pickedGroup(DBLookupComboBox1);
    r.rangeStart = contacts::asciiDigits(Edit2->text()).toLongLong();
    r.rangeEnd = contacts::asciiDigits(Edit3->text()).toLongLong();
    r.text = messageText();
    r.dateFilter.enabled = CheckBox6->isChecked();
    r.dateFilter.kind = filterKind;
    // The month and day come from the dialog's birthday fields (Edit11, Edit10) or its other
    // fields (Edit14, Edit15). They are filled even while the filter is off.
    if (const TForm7* dialog = filterDialog()) {
        const bool birthday = filterKind == DateKind::Birthday;
        r.dateFilter.month = (birthday ? dialog->Edit11 : dialog->Edit14)->text();
        r.dateFilter.day = (birthday ? dialog->Edit10 : dialog->Edit15)->text();
    }
    // Error control, the delivery report and the settings boxes, as the send settings hold them.
    if (main_.sendSettings)
        main_.sendSettings->fill(r);
    return r;
}

void SendingPage::BitBtn2Click()
{
    // An empty document is replaced with a single space, so the request never carries empty text.
    if (tmSMSText->document()->isEmpty())
        setMessageText(QStringLiteral(" "));
    if (mode() == SendMode::Range) {
        // The raw box text is tested for emptiness before asciiDigits converts it.
        if (Edit2->text().isEmpty() || Edit3->text().isEmpty()) {
            varkul::ui::ShowMessage(kRangeMissing, this);
            return;
        }
        bool startOk = false, endOk = false;
        // Only the ok flags matter here; request() parses both values again.
        contacts::asciiDigits(Edit2->text()).toLongLong(&startOk);
        contacts::asciiDigits(Edit3->text()).toLongLong(&endOk);
        if (!startOk || !endOk) {
            varkul::ui::ShowMessage(kRangeNotNumber, this);
            return;
        }
    }
    // A resend walks the unsent numbers whole (they carry no dates): the date
    // filter goes off, as it does when the mode changes.
    if (mode() == SendMode::Group && contacts::pickedGroup(DBLookupComboBox1) == store::kUnsentGroupName)
        CheckBox6->setChecked(false);
    // While sendRequested is unset, clicking Send still applies the fixes above but sends nothing.
    if (sendRequested)
        sendRequested(request());
}

// Clears only the text, the number and the range boxes. The mode, chosen group, options and editor
// colours stay.
void SendingPage::BitBtn1Click()
{
    tmSMSText->clear();
    teSMSNumber->clear();
    Edit2->clear();
    Edit3->clear();
}

bool SendingPage::eventFilter(QObject* watched, QEvent* event)
{
    const bool numberBoxWatched = watched == teSMSNumber || watched == Edit2 || watched == Edit3;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Paste and cut are shortcuts of a box: claim them so the key filter refuses them.
        if (numberBoxWatched && contacts::kindOf(static_cast<QKeyEvent*>(event)) == contacts::KeyKind::OtherCharacter) {
            // Accepting the override lets the key arrive as a KeyPress, where numberKey discards
            // it.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The number boxes' handler result is returned directly, so a consumed key never reaches
        // Page::eventFilter.
        if (watched == teSMSNumber)
            return teSMSNumberKeyPress(key);
        if (watched == Edit2)
            return Edit2KeyPress(key);
        if (watched == Edit3)
            return Edit3KeyPress(key);
        // ComboBox2Change applies list picks only: typing in the colour list is discarded.
        if (watched == ComboBox2 && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return true;
        break;
    }
    // Focusing a box selects its mode. This runs modeChanged, and so clears the date filter, only
    // when the mode actually changes.
    case QEvent::FocusIn:
        // teSMSNumberEnter, DBLookupComboBox1Enter, Edit1Enter, Edit2Enter, Edit3Enter.
        if (watched == teSMSNumber)
            selectMode(SendMode::Number);
        else if (watched == DBLookupComboBox1)
            selectMode(SendMode::Group);
        else if (watched == Edit1)
            selectMode(SendMode::AllGroups);
        else if (watched == Edit2 || watched == Edit3)
            selectMode(SendMode::Range);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Label85)
            Label85Click();
        break;
    default:
        break;
    }
    // Every event not consumed above goes on to Page::eventFilter, including focus-in and label
    // clicks after their handling.
    return Page::eventFilter(watched, event);
}

}  // namespace varkul::sending
