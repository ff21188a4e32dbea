/*
 * Makes a QTableView behave like a record-at-a-time data grid over MemberTableModel. The guard
 * selection model sees every change of current row and asks leavingRowFor() whether the pending
 * row can first be stored or dropped. The delegate tracks the open editor so its text can be
 * committed before that happens. Key handling adds rows and drops the pending edit, and a refused
 * store emits refused() while the grid stays on the row.
 */
#include "MemberGrid.h"

#include "PageParts.h"
#include "ui/Look.h"

#include <QHeaderView>
#include <algorithm>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace contacts {

// Keeps the current row on a changed row that could not be stored.
class MemberGridGuard : public QItemSelectionModel {
public:
    MemberGridGuard(QAbstractItemModel* model, MemberGrid* grid) : QItemSelectionModel(model), grid_(grid) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        QModelIndex target = index;
        // Only a move to another row is checked. Dropping an inserted row above the target shifts
        // the target up, so the index is rebuilt from the returned row; -1 leaves the current
        // index as it is.
        if (index.isValid() && index.row() != currentIndex().row()) {
            const int row = grid_->leavingRowFor(index.row());
            if (row < 0)
                return;
            target = model()->index(row, index.column());
        }
        QItemSelectionModel::setCurrentIndex(target, command);
    }

private:
    MemberGrid* grid_;
};

// Tells the grid which editor is open.
class MemberGridDelegate : public QStyledItemDelegate {
public:
    explicit MemberGridDelegate(MemberGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Recorded so commitEditor() can push unsaved text into the model before a post or a row
        // change.
        grid_->editor_ = editor;
        if (auto* box = qobject_cast<QLineEdit*>(editor); box && index.column() >= MemberTableModel::Num)
            takeAsciiDigits(box);  // the number and the two dates
        // Opening a cell for typing puts its row into edit mode, as a data grid does.
        if (grid_->model_ && grid_->model_->state() == MemberTableModel::State::Browse)
            grid_->model_->edit(index.row());
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        // A number is typed and read left to right ("+98..." keeps its plus first).
        if (index.column() == MemberTableModel::Num)
            editor->setLayoutDirection(Qt::LeftToRight);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // Cleared only for the editor being destroyed, so a newer open editor stays recorded.
        if (grid_->editor_ == editor)
            grid_->editor_ = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == MemberTableModel::Num)
            option->text = varkul::ui::isolateNumbers(option->text);
    }

private:
    MemberGrid* grid_;
};

MemberGrid::MemberGrid(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new MemberGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setFixedWidth(18);
    horizontalHeader()->setStretchLastSection(true);
}

void MemberGrid::setMemberModel(MemberTableModel* model)
{
    model_ = model;
    // Kept so it can be deleted after the swap, since replacing a view's selection model does not
    // delete the old one.
    QItemSelectionModel* old = selectionModel();
    setModel(model);
    setSelectionModel(new MemberGridGuard(model, this));
    delete old;
    // Every column at least as wide as its caption, so none is cut.
    for (int c = 0; c < model->columnCount(); ++c)
        setColumnWidth(c, std::max(columnWidth(c), horizontalHeader()->sectionSizeHint(c)));
    // Any key press opens the current cell, and opening a cell starts edit mode on its row through
    // the delegate.
    setEditTriggers(model->isReadOnly() ? QAbstractItemView::NoEditTriggers
                                         : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                               | QAbstractItemView::AnyKeyPressed
                                               | QAbstractItemView::SelectedClicked);
}

void MemberGrid::commitEditor()
{
    if (editor_)
        commitData(editor_);
}

bool MemberGrid::postPending()
{
    if (!model_)
        return true;
    // The open editor may hold the only change, so it is committed before isModified() is read.
    commitEditor();
    if (model_->state() != MemberTableModel::State::Edit && model_->state() != MemberTableModel::State::Insert)
        return true;
    // An untouched pending row is dropped instead of written; an untouched inserted row
    // disappears.
    if (!model_->isModified()) {
        model_->cancel();
        return true;
    }
    if (!model_->post()) {
        emit refused(model_->errorText());
        return false;
    }
    if (editor_)
        closeEditor(editor_, QAbstractItemDelegate::NoHint);
    return true;
}

int MemberGrid::leavingRowFor(int row)
{
    if (!model_)
        return row;
    const auto st = model_->state();
    if (st != MemberTableModel::State::Edit && st != MemberTableModel::State::Insert)
        return row;
    const int pending = model_->editRow();
    if (pending == row)
        return row;
    commitEditor();
    if (!model_->isModified()) {
        // An untouched row leaves edit mode; an untouched inserted row goes away.
        model_->cancel();
        // Example: a blank row is inserted at 3 and the cursor moves to 5; removing row 3 turns
        // the target into 4.
        return (st == MemberTableModel::State::Insert && pending < row) ? row - 1 : row;
    }
    // -1 tells the guard to stay, so the refused row remains current and in edit mode.
    if (!model_->post()) {
        emit refused(model_->errorText());
        return -1;
    }
    return row;
}

void MemberGrid::keyPressEvent(QKeyEvent* event)
{
    if (!model_ || model_->isReadOnly() || !model_->isOpen()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (event->modifiers() == Qt::NoModifier) {
            // The model inserts only while browsing, so the pending row is stored or dropped
            // first; on refusal nothing is added.
            if (!postPending())
                return;
            const int row = current.isValid() ? currentIndex().row() : 0;
            if (model_->insertBlank(row))
                setCurrentIndex(model_->index(row, column));
            return;
        }
        break;
    case Qt::Key_Down:
        // Down appends only when all rows are loaded and the cursor is on the last row or nowhere;
        // otherwise it moves or loads more as usual.
        if (event->modifiers() == Qt::NoModifier && !model_->canFetchMore()
            && (!current.isValid() || current.row() == model_->rowCount() - 1)) {
            if (model_->state() == MemberTableModel::State::Insert && model_->editRow() == current.row())
                return;  // the appended row is still empty
            if (!postPending())
                return;
            const int row = model_->rowCount();
            if (model_->insertBlank(row))
                setCurrentIndex(model_->index(row, column));
            return;
        }
        break;
    case Qt::Key_Escape:
        // Drops the pending edit (closing an open cell editor without keeping its text).
        if (editor_)
            closeEditor(editor_, QAbstractItemDelegate::RevertModelCache);
        // cancel() restores an edited row or removes an inserted one; while browsing it changes
        // nothing.
        model_->cancel();
        return;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace contacts
