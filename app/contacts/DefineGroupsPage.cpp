/*
 * Lets the user create groups and add members to a chosen group, while showing that group's
 * members in a read-only grid. BitBtn8 opens the member model on the picked group. The member view
 * closes whenever the shared group list closes, and the count caption clears whenever the model
 * closes. Check boxes enable the optional name, family and date boxes, and the mobile box is
 * always enabled. One eventFilter routes each watched box's keys to its own handler, turns pastes
 * and Persian digits into ASCII digits, and clears date boxes on click. BitBtn3 passes a snapshot
 * of the boxes to addMember and then refreshes the caption and focus.
 */
#include "DefineGroupsPage.h"

#include "Groups.h"
#include "PageParts.h"
#include "Store.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace contacts {

namespace {

QLineEdit* entryBox(const char* name, int maxLength, QWidget* parent)
{
    // maxLength cuts both typing and insert calls at the given width.
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(maxLength);
    return box;
}

}  // namespace

DefineGroupsPage::DefineGroupsPage(varkul::Store& store, QWidget* parent)
    : varkul::ui::Page(QString(), parent), store_(store)
{
    setObjectName(QStringLiteral("DefineGroupsPage"));
    // The model is read-only; new members reach the table only through addMember.
    ADOTable1 = new MemberTableModel(store_, this);
    ADOTable1->setReadOnly(true);
    // Clears the caption on every close: a reopen by BitBtn8 as well as a close of the group list.
    connect(ADOTable1, &MemberTableModel::aboutToClose, this, &DefineGroupsPage::ADOTable1BeforeClose);
    // The page-change step closes the group list: the member view closes with it.
    connect(store_.ADOQuery1(), &varkul::GroupListModel::closed, this, &DefineGroupsPage::closeMemberView);
    buildControls();
}

void DefineGroupsPage::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(4);

    // --- new group -------------------------------------------------------------
    auto* newGroup = new QFrame(this);
    newGroup->setFrameShape(QFrame::StyledPanel);
    auto* ng = new QVBoxLayout(newGroup);
    ng->setContentsMargins(8, 4, 8, 6);
    ng->addWidget(caption(QStringLiteral(": تعریف گروه جدید"), newGroup, true));
    auto* ngRow = new QHBoxLayout;
    ngRow->addWidget(caption(QStringLiteral("نام گروه جدید"), newGroup));
    // The new-name box is limited to the stored group-name width.
    Edit4 = entryBox("Edit4", GroupNameWidth, newGroup);
    Edit4->setLayoutDirection(Qt::RightToLeft);
    ngRow->addWidget(Edit4, 1);
    BitBtn7 = new QPushButton(QStringLiteral("  ثبت"), newGroup);
    BitBtn7->setObjectName(QStringLiteral("BitBtn7"));
    BitBtn7->setMinimumWidth(90);
    ngRow->addWidget(BitBtn7);
    ng->addLayout(ngRow);
    outer->addWidget(newGroup);

    // --- member entry ------------------------------------------------------------
    auto* entryFrame = new QFrame(this);
    entryFrame->setFrameShape(QFrame::StyledPanel);
    auto* ef = new QVBoxLayout(entryFrame);
    ef->setContentsMargins(8, 4, 8, 6);
    ef->setSpacing(3);
    ef->addWidget(caption(QStringLiteral(": ثبت  مشخصات اعضای گروه ها "), entryFrame, true));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    CheckBox2 = new QCheckBox(QStringLiteral(": نام "), entryFrame);
    CheckBox3 = new QCheckBox(QStringLiteral(": نام خانوادگی"), entryFrame);
    CheckBox4 = new QCheckBox(QStringLiteral(": تاریخ تولد"), entryFrame);
    CheckBox5 = new QCheckBox(QStringLiteral(": ... تاریخ قرارداد و"), entryFrame);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    CheckBox5->setObjectName(QStringLiteral("CheckBox5"));
    Edit5 = entryBox("Edit5", NameWidth, entryFrame);
    Edit6 = entryBox("Edit6", FamilyWidth, entryFrame);
    Edit10 = dateBox("Edit10", entryFrame);
    Edit11 = dateBox("Edit11", entryFrame);
    Edit12 = yearBox("Edit12", entryFrame);
    Edit15 = dateBox("Edit15", entryFrame);
    Edit14 = dateBox("Edit14", entryFrame);
    Edit13 = yearBox("Edit13", entryFrame);
    Edit7 = entryBox("Edit7", NumWidth, entryFrame);
    // The number reads left to right ("+98..." with its plus first) and starts at the right.
    Edit7->setLayoutDirection(Qt::LeftToRight);
    Edit7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Each date row holds day, month and year in that order, separated by "/" labels.
    auto dateRow = [entryFrame](QLineEdit* day, QLineEdit* month, QLineEdit* year) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(day);
        row->addWidget(new QLabel(QStringLiteral("/"), entryFrame));
        row->addWidget(month);
        row->addWidget(new QLabel(QStringLiteral("/"), entryFrame));
        row->addWidget(year);
        row->addStretch(1);
        return row;
    };
    grid->addWidget(CheckBox2, 0, 0);
    grid->addWidget(Edit5, 0, 1);
    grid->addWidget(CheckBox3, 1, 0);
    grid->addWidget(Edit6, 1, 1);
    grid->addWidget(CheckBox4, 2, 0);
    grid->addLayout(dateRow(Edit10, Edit11, Edit12), 2, 1);
    grid->addWidget(CheckBox5, 3, 0);
    grid->addLayout(dateRow(Edit15, Edit14, Edit13), 3, 1);
    grid->addWidget(caption(QStringLiteral(": شماره همراه"), entryFrame), 4, 0);
    auto* mobileRow = new QHBoxLayout;
    mobileRow->setSpacing(4);
    mobileRow->addWidget(Edit7, 1);
    SpeedButton15 = new QToolButton(entryFrame);
    SpeedButton15->setObjectName(QStringLiteral("SpeedButton15"));
    SpeedButton15->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SpeedButton15->setToolTip(QStringLiteral("جایگذاری از روی حافظه کلیپ بورد"));
    SpeedButton15->setFocusPolicy(Qt::NoFocus);
    mobileRow->addWidget(SpeedButton15);
    grid->addLayout(mobileRow, 4, 1);
    BitBtn3 = new QPushButton(QStringLiteral("    ثبت اطلاعات"), entryFrame);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setMinimumWidth(120);
    grid->addWidget(BitBtn3, 4, 2);
    grid->setColumnStretch(1, 1);
    ef->addLayout(grid);
    outer->addWidget(entryFrame);

    // --- group choice and members -------------------------------------------------
    auto* pick = new QHBoxLayout;
    pick->addWidget(caption(QStringLiteral("انتخاب گروه مورد نظر"), this));
    DBLookupComboBox3 = new QComboBox(this);
    DBLookupComboBox3->setObjectName(QStringLiteral("DBLookupComboBox3"));
    DBLookupComboBox3->setMinimumWidth(170);
    bindGroupPicker(DBLookupComboBox3, store_.ADOQuery1());
    pick->addWidget(DBLookupComboBox3);
    BitBtn8 = new QPushButton(QStringLiteral("انتخاب"), this);
    BitBtn8->setObjectName(QStringLiteral("BitBtn8"));
    pick->addWidget(BitBtn8);
    Label46 = new QLabel(this);
    Label46->setObjectName(QStringLiteral("Label46"));
    Label46->setTextFormat(Qt::PlainText);
    pick->addWidget(Label46, 1);
    outer->addLayout(pick);

    DBGrid1 = new MemberGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setMemberModel(ADOTable1);
    outer->addWidget(DBGrid1, 1);

    // --- behaviour ---------------------------------------------------------------
    connect(BitBtn7, &QPushButton::clicked, this, &DefineGroupsPage::BitBtn7Click);
    connect(BitBtn8, &QPushButton::clicked, this, &DefineGroupsPage::BitBtn8Click);
    connect(BitBtn3, &QPushButton::clicked, this, &DefineGroupsPage::BitBtn3Click);
    connect(SpeedButton15, &QToolButton::clicked, this, &DefineGroupsPage::SpeedButton15Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &DefineGroupsPage::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &DefineGroupsPage::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::toggled, this, &DefineGroupsPage::CheckBox4Click);
    connect(CheckBox5, &QCheckBox::toggled, this, &DefineGroupsPage::CheckBox5Click);
    // Edit4 is not filtered; its keys behave as in a plain line edit.
    for (QLineEdit* box : {Edit5, Edit6, Edit7, Edit10, Edit11, Edit12, Edit13, Edit14, Edit15})
        box->installEventFilter(this);
    // The add cleans the rest of a pasted or dropped number.
    takeAsciiDigits(Edit7);

    // Only the mobile box is enabled at first.
    for (QWidget* box : {static_cast<QWidget*>(Edit5), static_cast<QWidget*>(Edit6), static_cast<QWidget*>(Edit10),
                         static_cast<QWidget*>(Edit11), static_cast<QWidget*>(Edit12), static_cast<QWidget*>(Edit15),
                         static_cast<QWidget*>(Edit14), static_cast<QWidget*>(Edit13)})
        paintEntryBox(box, false);
    paintEntryBox(Edit7, true);
    // The tab chain skips both year boxes and runs from the name through the dates to the mobile
    // box and the add button.
    QWidget* order[] = {Edit5, Edit6, Edit10, Edit11, Edit15, Edit14, Edit7, BitBtn3};
    for (int i = 0; i + 1 < int(std::size(order)); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// Copies every box's text and every check state as they are; addMember decides what to use.
MemberEntry DefineGroupsPage::entry() const
{
    MemberEntry e;
    e.nameOn = CheckBox2->isChecked();
    e.familyOn = CheckBox3->isChecked();
    e.birthOn = CheckBox4->isChecked();
    e.secondOn = CheckBox5->isChecked();
    e.name = Edit5->text();
    e.family = Edit6->text();
    e.birthDay = Edit10->text();
    e.birthMonth = Edit11->text();
    e.birthYear = Edit12->text();
    e.secondDay = Edit15->text();
    e.secondMonth = Edit14->text();
    e.secondYear = Edit13->text();
    e.mobile = Edit7->text();
    return e;
}

// --- groups ----------------------------------------------------------------------

void DefineGroupsPage::BitBtn7Click()
{
    const QString name = Edit4->text();
    // Checked before touching the store; createGroup can also report EmptyName, which gets the
    // same message.
    if (name.isEmpty()) {
        varkul::ui::ShowMessage(msg::NoGroupName, this);
        return;
    }
    varkul::Group made;
    switch (store_.createGroup(name, &made)) {
    case varkul::Store::CreateGroupResult::EmptyName:
        varkul::ui::ShowMessage(msg::NoGroupName, this);
        return;
    case varkul::Store::CreateGroupResult::Duplicate:
        varkul::ui::ShowMessage(msg::DuplicateName, this);
        return;
    case varkul::Store::CreateGroupResult::Failed:
        varkul::ui::ShowErrorBox(store_.lastError(), this);
        return;
    case varkul::Store::CreateGroupResult::Created:
        break;
    }
    varkul::ui::ShowMessage(msg::GroupCreated, this);
    // Refreshing makes every picker bound to the list offer the new group. The name box is cleared
    // only on success.
    store_.ADOQuery1()->refresh();
    Edit4->clear();
}

void DefineGroupsPage::BitBtn8Click()
{
    const QString name = pickedGroup(DBLookupComboBox3);
    // An empty pick skips the lookup, so a name missing from the list and no choice both give the
    // same message.
    const auto group = name.isEmpty() ? std::nullopt : store_.ADOQuery1()->findByName(name);
    if (!group) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return;
    }
    // Closing first fires aboutToClose, so a failed open leaves an empty caption instead of the
    // previous group's count.
    ADOTable1->close();
    store_.ensureIdIndex(group->gcode);  // tables older than the index gain it once
    if (!ADOTable1->open(group->gcode)) {
        varkul::ui::ShowErrorBox(ADOTable1->errorText(), this);
        return;
    }
    Label46->setText(shownCaption(countCaption(name, ADOTable1->totalCount())));
    // The shared name is set only after a successful open; BitBtn3Click uses it for the count
    // caption.
    currentGroupName() = name;
}

void DefineGroupsPage::ADOTable1BeforeClose()
{
    Label46->clear();
}

void DefineGroupsPage::closeMemberView()
{
    ADOTable1->close();
}


// --- members ----------------------------------------------------------------------

void DefineGroupsPage::BitBtn3Click()
{
    const AddResult r = addMember(store_, *ADOTable1, entry());
    // Nothing is cleared on a refusal or an error.
    if (r.outcome == AddResult::Refused) {
        // Every box keeps what it holds.
        varkul::ui::ShowMessage(r.message, this);
        return;
    }
    if (r.outcome == AddResult::Error) {
        varkul::ui::ShowErrorBox(r.message, this);
        return;
    }
    // Year boxes and check states are kept, so the next member is entered with the same fields
    // enabled.
    for (QLineEdit* box : {Edit5, Edit6, Edit7, Edit10, Edit11, Edit14, Edit15})
        box->clear();
    varkul::ui::ShowMessage(msg::MemberStored, this);
    Label46->setText(shownCaption(countCaption(currentGroupName(), ADOTable1->totalCount())));
    // The last row is selected only when every row is fetched; otherwise the model's last row is
    // not the table's end.
    if (!ADOTable1->canFetchMore() && ADOTable1->rowCount() > 0) {
        const QModelIndex last = ADOTable1->index(ADOTable1->rowCount() - 1, 0);
        DBGrid1->setCurrentIndex(last);
        DBGrid1->scrollTo(last);
    }
    focusAfterAdd();
}

QWidget* DefineGroupsPage::firstEnabled(std::initializer_list<QWidget*> boxes) const
{
    // Returns the first enabled box in the given order, or null when none is.
    for (QWidget* box : boxes)
        if (box->isEnabled())
            return box;
    return nullptr;
}

void DefineGroupsPage::focusAfterAdd()
{
    // Edit7 is always last, so focus falls on the mobile box when no optional field is enabled.
    if (QWidget* box = firstEnabled({Edit5, Edit6, Edit10, Edit15, Edit7}))
        box->setFocus(Qt::OtherFocusReason);
}

void DefineGroupsPage::pasteDigits(QLineEdit* box)
{
    // What the box's key filter would let through: digits (in ASCII) and, in the
    // mobile box, plus signs.
    QString digits;
    for (const QChar c : asciiDigits(QApplication::clipboard()->text())) {
        // Only ASCII digits pass, plus signs too in the mobile box; a clipboard without any of
        // them inserts nothing.
        if ((c >= u'0' && c <= u'9') || (c == u'+' && box == Edit7))
            digits.append(c);
    }
    if (!digits.isEmpty())
        box->insert(digits);
}

void DefineGroupsPage::SpeedButton15Click()
{
    // Pasted as it is (cut to the box's 15 characters); the add cleans it.
    Edit7->insert(QApplication::clipboard()->text());
    Edit7->setFocus(Qt::OtherFocusReason);
}

void DefineGroupsPage::CheckBox2Click()
{
    const bool on = CheckBox2->isChecked();
    paintEntryBox(Edit5, on);
    // Connected to toggled, so the hint also appears when the box is checked from code, but only
    // when it turns on.
    if (on)
        varkul::ui::ShowMessage(msg::NameHint, this);
}

void DefineGroupsPage::CheckBox3Click()
{
    paintEntryBox(Edit6, CheckBox3->isChecked());
}

void DefineGroupsPage::CheckBox4Click()
{
    const bool on = CheckBox4->isChecked();
    for (QLineEdit* box : {Edit10, Edit11, Edit12})
        paintEntryBox(box, on);
    // Day and month are cleared on both check and uncheck; the year box keeps its text.
    Edit10->clear();
    Edit11->clear();
}

void DefineGroupsPage::CheckBox5Click()
{
    const bool on = CheckBox5->isChecked();
    for (QLineEdit* box : {Edit15, Edit14, Edit13})
        paintEntryBox(box, on);
    if (on)
        varkul::ui::ShowMessage(msg::SecondDateHint, this);
    Edit15->clear();
    Edit14->clear();
}

// --- keys and clicks -----------------------------------------------------------------

bool DefineGroupsPage::Edit5KeyPress(QKeyEvent* key)
{
    // Enter moves on to the next enabled box, skipping disabled ones, and is swallowed even when
    // none is enabled; other keys pass.
    if (kindOf(key) != KeyKind::Enter)
        return false;
    if (QWidget* next = firstEnabled({Edit6, Edit10, Edit15, Edit7}))
        next->setFocus(Qt::OtherFocusReason);
    return true;
}

bool DefineGroupsPage::Edit6KeyPress(QKeyEvent* key)
{
    if (kindOf(key) != KeyKind::Enter)
        return false;
    if (QWidget* next = firstEnabled({Edit10, Edit15, Edit7}))
        next->setFocus(Qt::OtherFocusReason);
    return true;
}

bool DefineGroupsPage::Edit7KeyPress(QKeyEvent* key)
{
    switch (kindOf(key)) {
    // Enter stores the member. Digits, plus, Backspace and non-character keys pass, and any other
    // character is swallowed.
    case KeyKind::Enter:
        BitBtn3Click();
        return true;
    case KeyKind::Digit:
    case KeyKind::Plus:
    case KeyKind::Backspace:
    case KeyKind::NoCharacter:
        return false;
    case KeyKind::OtherCharacter:
        break;
    }
    return true;
}

bool DefineGroupsPage::Edit10KeyPress(QKeyEvent* key)
{
    return dateBoxKey(Edit10, key, Edit11, true);
}

bool DefineGroupsPage::Edit11KeyPress(QKeyEvent* key)
{
    // After the birth month, focus goes to the second date's day if that date is enabled,
    // otherwise to the mobile box.
    return dateBoxKey(Edit11, key, Edit15->isEnabled() ? static_cast<QWidget*>(Edit15) : Edit7, true);
}

bool DefineGroupsPage::Edit15KeyPress(QKeyEvent* key)
{
    return dateBoxKey(Edit15, key, Edit14, true);
}

bool DefineGroupsPage::Edit14KeyPress(QKeyEvent* key)
{
    return dateBoxKey(Edit14, key, Edit7, true);
}

bool DefineGroupsPage::Edit12KeyPress(QKeyEvent* key)
{
    // Year boxes swallow only Enter.
    return kindOf(key) == KeyKind::Enter;
}

bool DefineGroupsPage::Edit13KeyPress(QKeyEvent* key)
{
    return kindOf(key) == KeyKind::Enter;
}

// A click (on mouse release) empties a day or month box so a new value can be typed.
void DefineGroupsPage::Edit10Click() { Edit10->clear(); }
void DefineGroupsPage::Edit11Click() { Edit11->clear(); }
void DefineGroupsPage::Edit14Click() { Edit14->clear(); }
void DefineGroupsPage::Edit15Click() { Edit15->clear(); }
void DefineGroupsPage::Edit12Click() { varkul::ui::ShowMessage(msg::YearNotNeeded, this); }
void DefineGroupsPage::Edit13Click() { varkul::ui::ShowMessage(msg::YearNotNeeded, this); }

bool DefineGroupsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Paste and cut keys are shortcuts of the box: claim them so the filter sees them.
        if (event->type() == QEvent::ShortcutOverride) {
            if (watched != Edit5 && watched != Edit6 && kindOf(key) == KeyKind::OtherCharacter) {
                event->accept();
                return true;
            }
            return false;
        }
        // The number, day and month boxes: a paste brings in the digits it holds.
        QLineEdit* digitBox = nullptr;
        // The year boxes are not digit boxes: they take neither the paste filtering nor the digit
        // conversion.
        for (QLineEdit* box : {Edit7, Edit10, Edit11, Edit14, Edit15}) {
            if (watched == box)
                digitBox = box;
        }
        if (digitBox && key->matches(QKeySequence::Paste)) {
            pasteDigits(digitBox);
            return true;
        }
        bool discard = false;
        if (watched == Edit5)
            discard = Edit5KeyPress(key);
        else if (watched == Edit6)
            discard = Edit6KeyPress(key);
        else if (watched == Edit7)
            discard = Edit7KeyPress(key);
        else if (watched == Edit10)
            discard = Edit10KeyPress(key);
        else if (watched == Edit11)
            discard = Edit11KeyPress(key);
        else if (watched == Edit14)
            discard = Edit14KeyPress(key);
        else if (watched == Edit15)
            discard = Edit15KeyPress(key);
        else if (watched == Edit12)
            discard = Edit12KeyPress(key);
        else if (watched == Edit13)
            discard = Edit13KeyPress(key);
        // A Persian or Arabic-Indic digit the filter lets through goes in as an ASCII one.
        if (digitBox && !discard && kindOf(key) == KeyKind::Digit && key->text().at(0).unicode() > 0x7F) {
            digitBox->insert(asciiDigits(key->text().left(1)));
            return true;
        }
        // true swallows the key; false lets the box handle it normally.
        return discard;
    }
    // The release is not consumed: after the clear or the message it still reaches the box.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Edit10)
            Edit10Click();
        else if (watched == Edit11)
            Edit11Click();
        else if (watched == Edit14)
            Edit14Click();
        else if (watched == Edit15)
            Edit15Click();
        else if (watched == Edit12)
            Edit12Click();
        else if (watched == Edit13)
            Edit13Click();
    }
    return varkul::ui::Page::eventFilter(watched, event);
}

}  // namespace contacts
