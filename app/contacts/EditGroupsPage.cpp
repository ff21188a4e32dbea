/*
 * Builds the edit-groups page and drives its two tasks: dropping a whole group, and browsing and
 * editing the members of a chosen group through ADOTable4 shown in DBGrid2. Both pickers are bound
 * to the store's group list. Each handler resolves the picked name back to a group record before
 * acting, and reports ChooseGroupFirst when the name is empty or unknown. The member view is
 * opened only by BitBtn6Click. It is closed through closeMemberView, which commits and posts a
 * pending edit first, or by cancel and close when the shown group is deleted. Navigator enablement
 * follows the view's state, its row count and the grid's current cell.
 */
#include "EditGroupsPage.h"

#include "Groups.h"
#include "PageParts.h"
#include "Store.h"
#include "MemberImportDialog.h"
#include "ui/Boxes.h"

#include <QFileDialog>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace contacts {

namespace {

// Makes one fixed-size, icon-only tool button for a single navigator action. The parent must be
// non-null, because its style supplies the icon.
QToolButton* navigator(const char* name, QStyle::StandardPixmap icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(28, 26);
    return b;
}

// The question asked before DBNavigator3 removes the current row.
const QString DeleteRecordQuestion = QStringLiteral("رکورد جاری حذف شود؟");

}  // namespace

EditGroupsPage::EditGroupsPage(varkul::Store& store, QWidget* parent)
    : varkul::ui::Page(QString(), parent), store_(store)
{
    setObjectName(QStringLiteral("EditGroupsPage"));
    ADOTable4 = new MemberTableModel(store_, this);
    // Clearing the caption on close keeps Label56 from showing a count for a group that is no
    // longer displayed.
    connect(ADOTable4, &MemberTableModel::aboutToClose, this, &EditGroupsPage::ADOTable4BeforeClose);
    // The page-change step closes the group list: the member view closes with it.
    connect(store_.ADOQuery1(), &varkul::GroupListModel::closed, this, &EditGroupsPage::closeMemberView);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(5);

    // --- delete a group ------------------------------------------------------------
    auto* delFrame = new QFrame(this);
    delFrame->setFrameShape(QFrame::StyledPanel);
    auto* df = new QVBoxLayout(delFrame);
    df->setContentsMargins(8, 4, 8, 6);
    df->addWidget(caption(QStringLiteral(": حذف گروه از لیست"), delFrame, true));
    auto* delRow = new QHBoxLayout;
    delRow->addWidget(caption(QStringLiteral("انتخاب گروه مورد نظر"), delFrame));
    DBLookupComboBox4 = new QComboBox(delFrame);
    DBLookupComboBox4->setObjectName(QStringLiteral("DBLookupComboBox4"));
    DBLookupComboBox4->setMinimumWidth(200);
    // Both pickers read the same group list, so the refresh after a delete updates both at once.
    bindGroupPicker(DBLookupComboBox4, store_.ADOQuery1());
    delRow->addWidget(DBLookupComboBox4);
    BitBtn5 = new QPushButton(QStringLiteral("حذف"), delFrame);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    BitBtn5->setMinimumWidth(90);
    delRow->addWidget(BitBtn5);
    delRow->addStretch(1);
    df->addLayout(delRow);
    outer->addWidget(delFrame);

    // --- edit members ----------------------------------------------------------------
    auto* editFrame = new QFrame(this);
    editFrame->setFrameShape(QFrame::StyledPanel);
    auto* ef = new QVBoxLayout(editFrame);
    ef->setContentsMargins(8, 4, 8, 6);
    ef->setSpacing(5);
    ef->addWidget(caption(QStringLiteral(": ویرایش  مشخصات اعضای گروه ها "), editFrame, true));
    auto* hint = caption(QStringLiteral("جهت ویرایش مشخصات اعضای گروهها ابتدا گروه مورد نظر را از لیست انتخاب نمایید"),
                         editFrame);
    hint->setObjectName(QStringLiteral("EditHint"));
    ef->addWidget(hint);
    auto* pick = new QHBoxLayout;
    pick->addWidget(caption(QStringLiteral("انتخاب گروه مورد نظر"), editFrame));
    DBLookupComboBox2 = new QComboBox(editFrame);
    DBLookupComboBox2->setObjectName(QStringLiteral("DBLookupComboBox2"));
    DBLookupComboBox2->setMinimumWidth(200);
    bindGroupPicker(DBLookupComboBox2, store_.ADOQuery1());
    pick->addWidget(DBLookupComboBox2);
    BitBtn6 = new QPushButton(QStringLiteral("انتخاب"), editFrame);
    BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    pick->addWidget(BitBtn6);
    Label56 = new QLabel(editFrame);
    Label56->setObjectName(QStringLiteral("Label56"));
    Label56->setTextFormat(Qt::PlainText);
    pick->addWidget(Label56, 1);
    ef->addLayout(pick);

    DBGrid2 = new MemberGrid(editFrame);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setMemberModel(ADOTable4);
    ef->addWidget(DBGrid2, 1);

    auto* nav = new QHBoxLayout;
    nav->setSpacing(4);
    // Three separate buttons stand in for one navigator bar. The loop below gives each button a
    // tooltip and a visible caption with the same text, taken from labels.
    DBNavigator1 = navigator("DBNavigator1", QStyle::SP_FileDialogDetailedView, editFrame);
    DBNavigator2 = navigator("DBNavigator2", QStyle::SP_DialogApplyButton, editFrame);
    DBNavigator3 = navigator("DBNavigator3", QStyle::SP_TrashIcon, editFrame);
    const QString labels[] = {QStringLiteral("ویرایش رکورد جاری"), QStringLiteral("اعمال ویرایش"),
                              QStringLiteral("حذف رکورد جاری")};
    QToolButton* buttons[] = {DBNavigator1, DBNavigator2, DBNavigator3};
    // Index i pairs labels with buttons, so both arrays must keep the same order: edit, apply,
    // delete.
    for (int i = 0; i < 3; ++i) {
        buttons[i]->setToolTip(labels[i]);
        nav->addWidget(buttons[i]);
        nav->addWidget(caption(labels[i], editFrame));
        nav->addSpacing(14);
    }
    nav->addStretch(1);
    btnImportMembers = new QPushButton(QStringLiteral("ورود اعضا از فایل"), editFrame);
    btnImportMembers->setObjectName(QStringLiteral("btnImportMembers"));
    btnExportMembers = new QPushButton(QStringLiteral("ذخیره اعضا در فایل CSV"), editFrame);
    btnExportMembers->setObjectName(QStringLiteral("btnExportMembers"));
    nav->addWidget(btnImportMembers);
    nav->addWidget(btnExportMembers);
    ef->addLayout(nav);
    outer->addWidget(editFrame, 1);

    connect(BitBtn5, &QPushButton::clicked, this, &EditGroupsPage::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &EditGroupsPage::BitBtn6Click);
    connect(DBNavigator1, &QToolButton::clicked, this, &EditGroupsPage::DBNavigator1Click);
    connect(DBNavigator2, &QToolButton::clicked, this, &EditGroupsPage::DBNavigator2Click);
    connect(DBNavigator3, &QToolButton::clicked, this, &EditGroupsPage::DBNavigator3Click);
    connect(btnImportMembers, &QPushButton::clicked, this, &EditGroupsPage::btnImportMembersClick);
    connect(btnExportMembers, &QPushButton::clicked, this, &EditGroupsPage::btnExportMembersClick);
    // The grid reports a refused entry as a message, and it is shown here in an error box.
    connect(DBGrid2, &MemberGrid::refused, this, [this](const QString& m) { varkul::ui::ShowErrorBox(m, this); });
    // A change of state, row count or current cell can each change which navigator is usable, so
    // all of them trigger updateNavigators. The call after the connects sets the buttons before
    // any view is open.
    connect(ADOTable4, &MemberTableModel::stateChanged, this, &EditGroupsPage::updateNavigators);
    connect(ADOTable4, &QAbstractItemModel::rowsInserted, this, &EditGroupsPage::updateNavigators);
    connect(ADOTable4, &QAbstractItemModel::rowsRemoved, this, &EditGroupsPage::updateNavigators);
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentChanged, this, &EditGroupsPage::updateNavigators);
    updateNavigators();
}

int EditGroupsPage::currentRow() const
{
    const QModelIndex i = DBGrid2->currentIndex();
    // When the grid has no current cell but the view has rows, for example right after opening,
    // row 0 is used. The result is -1 only when there are no rows, and the navigator handlers then
    // do nothing.
    return i.isValid() ? i.row() : (ADOTable4->rowCount() > 0 ? 0 : -1);
}

void EditGroupsPage::updateNavigators()
{
    using S = MemberTableModel::State;
    // Edit is offered only while browsing a non-empty view. Apply is offered only while an edit or
    // insert is pending. Delete is offered whenever the view is open and has rows. In the Closed
    // state all three are off.
    const S st = ADOTable4->state();
    const bool rows = ADOTable4->rowCount() > 0;
    DBNavigator1->setEnabled(st == S::Browse && rows);
    DBNavigator2->setEnabled(st == S::Edit || st == S::Insert);
    DBNavigator3->setEnabled(st != S::Closed && rows);
}

// --- groups ----------------------------------------------------------------------

void EditGroupsPage::BitBtn5Click()
{
    const QString name = pickedGroup(DBLookupComboBox4);
    // An empty pick skips the lookup. A name that is not in the list also yields nullopt.
    const auto group = name.isEmpty() ? std::nullopt : store_.ADOQuery1()->findByName(name);
    if (!group) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return;
    }
    if (!varkul::ui::AskOkCancel(msg::ConfirmDelete, this))
        return;
    // The grid must not go on showing (or storing into) the table being dropped.
    if (ADOTable4->isOpen() && ADOTable4->table() == group->gcode) {
        ADOTable4->cancel();
        ADOTable4->close();
    }
    // Each failure flag gets its own OperationFailed message. GroupDeleted is then shown, and the
    // group list is reloaded so both pickers lose the group.
    const DeleteResult r = deleteGroup(store_, *group);
    if (r.dropFailed)
        varkul::ui::ShowMessage(msg::OperationFailed, this);
    if (r.rowFailed)
        varkul::ui::ShowMessage(msg::OperationFailed, this);
    varkul::ui::ShowMessage(msg::GroupDeleted, this);
    store_.ADOQuery1()->refresh();
}

void EditGroupsPage::BitBtn6Click()
{
    const QString name = pickedGroup(DBLookupComboBox2);
    const auto group = name.isEmpty() ? std::nullopt : store_.ADOQuery1()->findByName(name);
    if (!group) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return;
    }
    // The previous view is closed first, which stores its pending edit, so switching groups leaves
    // no edit of the old table behind. If open fails, the view stays closed and chosenGroup_ keeps
    // its old value.
    closeMemberView();
    if (!ADOTable4->open(group->gcode)) {
        varkul::ui::ShowErrorBox(ADOTable4->errorText(), this);
        return;
    }
    // chosenGroup_ is set before showCount because the caption names it. The name is written
    // through currentGroupName() only after the open has succeeded.
    chosenGroup_ = name;
    showCount();
    currentGroupName() = name;
}

void EditGroupsPage::showCount()
{
    // countCaption builds the text from the chosen name and the view's totalCount, and
    // shownCaption turns it into the label's text.
    Label56->setText(shownCaption(countCaption(chosenGroup_, ADOTable4->totalCount())));
}

void EditGroupsPage::btnImportMembersClick()
{
    const QString name = pickedGroup(DBLookupComboBox2);
    const auto group = name.isEmpty() ? std::nullopt : store_.ADOQuery1()->findByName(name);
    if (!group) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return;
    }
    closeMemberView();   // a pending grid edit is stored before the import
    // The dialog runs modally. BitBtn6Click then reads the same picker, so it reopens the group
    // that was just imported into.
    MemberImportDialog dialog(store_, *group, this);
    dialog.exec();
    BitBtn6Click();      // the grid and the count show the group as it is now
}

void EditGroupsPage::btnExportMembersClick()
{
    // Only emptiness is checked here; exportMembers resolves the name again itself. The suggested
    // file name is the group name plus ".csv". A cancelled dialog returns an empty path, and then
    // nothing is written.
    if (pickedGroup(DBLookupComboBox2).isEmpty()) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("ذخیره اعضا"),
                                                      pickedGroup(DBLookupComboBox2) + QStringLiteral(".csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        exportMembers(path);
}

bool EditGroupsPage::exportMembers(const QString& path)
{
    const QString name = pickedGroup(DBLookupComboBox2);
    const auto group = name.isEmpty() ? std::nullopt : store_.ADOQuery1()->findByName(name);
    if (!group) {
        varkul::ui::ShowMessage(msg::ChooseGroupFirst, this);
        return false;
    }
    // The grid's open editor is committed, and a modified row is posted, so the export reads the
    // stored rows.
    DBGrid2->commitEditor();
    if (ADOTable4->isModified())
        ADOTable4->post();
    QString error;
    // An empty result means failure, with the reason written into error. Otherwise the count goes
    // into the message, so 12 members gives a message that starts with "12".
    const auto n = import::exportGroup(store_, *group, path, &error);
    if (!n) {
        varkul::ui::ShowErrorBox(error, this);
        return false;
    }
    varkul::ui::ShowMessage(QStringLiteral("%1 عضو در فایل ذخیره گردید").arg(*n), this);
    return true;
}

void EditGroupsPage::ADOTable4BeforeClose()
{
    Label56->clear();
}

void EditGroupsPage::closeMemberView()
{
    // Returns at once when the view is not open, so repeated calls do nothing more. This happens,
    // for example, when the group list's closed signal is followed by BitBtn6Click.
    if (!ADOTable4->isOpen())
        return;
    DBGrid2->commitEditor();
    if (ADOTable4->isModified() && !ADOTable4->post()) {
        varkul::ui::ShowErrorBox(ADOTable4->errorText() + QStringLiteral("\nتغییرات این ردیف ثبت نشد"), this);
    }
    // cancel runs whether or not the post succeeded, so a change the table refused is dropped
    // rather than left pending at close.
    ADOTable4->cancel();
    ADOTable4->close();
}


// --- navigators --------------------------------------------------------------------

void EditGroupsPage::DBNavigator1Click()
{
    const int row = currentRow();
    // With no row there is nothing to edit. If the model refuses to enter edit mode, the grid is
    // left as it is.
    if (row < 0 || !ADOTable4->edit(row))
        return;
    // Uses the grid's current cell when there is one, otherwise column 0 of the fallback row. The
    // grid is then focused and its editor opened on that cell.
    const QModelIndex i = DBGrid2->currentIndex().isValid() ? DBGrid2->currentIndex() : ADOTable4->index(row, 0);
    DBGrid2->setCurrentIndex(i);
    DBGrid2->setFocus(Qt::OtherFocusReason);
    DBGrid2->edit(i);
}

void EditGroupsPage::DBNavigator2Click()
{
    DBGrid2->postPending();
}

void EditGroupsPage::DBNavigator3Click()
{
    const int row = currentRow();
    if (row < 0 || !ADOTable4->isOpen())
        return;
    if (!varkul::ui::AskOkCancel(DeleteRecordQuestion, this))
        return;
    // An error box appears only when the removal fails and the view supplies error text. A failure
    // with empty text shows nothing.
    if (!ADOTable4->removeMember(row) && !ADOTable4->errorText().isEmpty())
        varkul::ui::ShowErrorBox(ADOTable4->errorText(), this);
    // The count caption is refreshed only if the view is still open after the removal.
    if (ADOTable4->isOpen())
        showCount();
}

}  // namespace contacts
