/*
 * Builds the mailbox pages on MailboxModel and MailboxGrid: the sent and received pages share
 * MessagePage (a grid, a read-only text box and a row of buttons), and UnsentPage lists the
 * numbers a send did not reach. MessagePage remembers the opened row by rowid, not by row number,
 * so a reopen or a new row does not move what it shows or acts on. After every model reset,
 * checkOpened() shows that row again or clears the page when the row has gone. Actions that reach
 * beyond a page go through std::function members its owner sets (resendText, replyTo, showDialog
 * and others); an unset hook makes the action do nothing, except that dialogs then run modally
 * here.
 */
#include "MailboxPages.h"

#include "DisplayText.h"
#include "PageWidgets.h"
#include "SendDetailsDialog.h"
#include "ProgramFolder.h"
#include "Store.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace varkul::mailboxes {

const QString kNoText = QStringLiteral("هیچ متنی موجود نمی باشد");
const QString kConfirmDelete = QStringLiteral("آیا موافقید پیام انتخاب شده حذف گردد؟");
const QString kNoNumbers = QStringLiteral("هیچ شماره ای در لیست موجود نمی باشد");
const QString kGroupFormed = QStringLiteral("گروه شماره های ارسال نشده, تشکیل و به ابتدای لیست ") + QStringLiteral("\n\n")
                             + QStringLiteral("نام گروهها اضافه گردیده و آماده  انتخاب و ارسال می باشد");
const QString kListDeleted = QStringLiteral("لیست حذف گردید");
const QString kNotANumber = QStringLiteral("فرستنده این پیام شماره تلفن نیست و پاسخ به آن ممکن نمی باشد");
const QString kJumpToNewest = QStringLiteral("رفتن به جدیدترین پیام");

// True for an optional leading '+' followed by at least one ASCII digit and nothing else: "+123"
// and "123" pass, while "+", "" and "12-3" fail.
bool isPhoneNumber(const QString& text)
{
    const QStringView digits = text.startsWith(u'+') ? QStringView(text).mid(1) : QStringView(text);
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Three lines separated by blank lines, each a label followed by its count.
QString receivedCountsText(int total, int read, int fresh)
{
    return QStringLiteral("  تعداد کل پیامها     ") + QString::number(total) + QStringLiteral("\n\n")
           + QStringLiteral("  تعداد پیام خوانده شده     ") + QString::number(read) + QStringLiteral("\n\n")
           + QStringLiteral("  تعداد پیام جدید     ") + QString::number(fresh);
}

namespace {

const QString kViewText = QStringLiteral("مشاهده متن پیام");
// Unread rows of the received grid.
const QColor kNewRowColour(0xFF, 0xF3, 0x9A);

// A text box whose copied text leaves out the marks that only order the
// drawing of numbers (isolateNumbers), so a copied text sends as it was received.
class TextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
        QString text = data->text();
        // Removes U+2066 and U+2069, the Unicode isolate marks, from the copied text only; the box
        // keeps showing them.
        text.remove(QChar(0x2066)).remove(QChar(0x2069));
        data->setText(text);
        return data;
    }
};

// AlignAbsolute makes AlignRight mean the right edge whatever the text direction, so right-to-left
// text starts at the right.
QPlainTextEdit* textBox(const char* name, bool readOnly, QWidget* parent)
{
    auto* box = new TextBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(readOnly);
    box->setFont(varkul::ui::persianFont(10));
    // Persian texts start from the right.
    box->setLayoutDirection(Qt::RightToLeft);
    QTextOption option = box->document()->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    box->document()->setDefaultTextOption(option);
    return box;
}

QToolButton* smallButton(const char* name, QStyle::StandardPixmap icon, const QString& hint, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // Takes the icon from the parent's style, so parent must not be null.
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(28, 26);
    return b;
}

// The page's own area below its title, with a layout.
QVBoxLayout* pageLayout(varkul::ui::Page* page)
{
    // The holder is placed once, from contentRect() at this moment, inset by 10 px on each side
    // and 8 px at the bottom.
    auto* holder = new QWidget(page);
    holder->setGeometry(page->contentRect().adjusted(10, 0, -10, -8));
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    return outer;
}

}  // namespace

// --- MailboxGrid ----------------------------------------------------------------

MailboxGrid::MailboxGrid(const char* name, QWidget* parent) : QTableView(parent)
{
    setObjectName(QString::fromLatin1(name));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setFont(varkul::ui::persianFont(9, true));
    // A mouse click opens the row; keyboard moves open it through keyReleaseEvent().
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { emit rowOpened(index.row()); });
}

void MailboxGrid::setMailboxModel(MailboxModel* model)
{
    mailbox_ = model;
    setModel(model);
    // The place is taken before the reset empties the model and restored once the new rows are in.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &MailboxGrid::rememberPlace);
    connect(model, &QAbstractItemModel::modelReset, this, &MailboxGrid::restorePlace);
}

void MailboxGrid::rememberPlace()
{
    // A view closed before it is read again is empty by then: the place
    // it had before closing is kept.
    if (mailbox_->rowCount() == 0)
        return;
    const QModelIndex current = currentIndex();
    // Rowids, not row numbers, are kept, so the place survives rows added or deleted while the
    // view was closed. With no current index the kept rowid is 0.
    keptCurrent_ = current.isValid() ? mailbox_->rowid(current.row()) : 0;
    // rowAt(0) is the row at the top of the viewport; -1 there gives rowid 0, which is later not
    // found.
    keptTop_ = mailbox_->rowid(rowAt(0));
}

void MailboxGrid::restorePlace()
{
    if (mailbox_->rowCount() == 0)
        return;
    const int current = mailbox_->rowOf(keptCurrent_);
    const int top = mailbox_->rowOf(keptTop_);
    // Cleared, so a later reset cannot bring back an old place.
    keptCurrent_ = keptTop_ = 0;
    // A data grid stands on the first row once its table is open.
    setCurrentIndex(mailbox_->index(current >= 0 ? current : 0, 0));
    if (top >= 0) {
        // Updates the scroll range to the new row count before scrolling, so the kept top row can
        // actually reach the top.
        updateGeometries();
        scrollTo(mailbox_->index(top, 0), QAbstractItemView::PositionAtTop);
    }
}

int MailboxGrid::currentRow() const
{
    if (!model() || model()->rowCount() == 0)
        return -1;
    const QModelIndex current = currentIndex();
    // A grid with rows but no current index counts as standing on row 0.
    return current.isValid() ? current.row() : 0;
}

void MailboxGrid::jumpToNewest()
{
    const int last = model() ? model()->rowCount() - 1 : -1;
    if (last < 0)
        return;
    setCurrentIndex(model()->index(last, 0));
    scrollTo(currentIndex(), QAbstractItemView::PositionAtBottom);
    // Opens the newest row as a click would, so its text shows and a received row is marked read.
    emit rowOpened(last);
}

void MailboxGrid::keyReleaseEvent(QKeyEvent* event)
{
    // Runs after the base handler has moved the current index, so arrow keys open the row they
    // land on; any released key reopens the current row.
    QTableView::keyReleaseEvent(event);
    const int row = currentRow();
    if (row >= 0)
        emit rowOpened(row);
}

// --- MessagePage ------------------------------------------------------------------

MessagePage::MessagePage(Store& store, const QString& title, const QString& table,
                         const QList<MailboxModel::Column>& columns, const char* gridName, const char* memoName,
                         QWidget* parent)
    : Page(title, parent), store_(store)
{
    model = new MailboxModel(store, table, columns, this);
    grid = new MailboxGrid(gridName, this);
    grid->setMailboxModel(model);
    // The first three columns get fixed widths, so every subclass passes at least three columns.
    grid->horizontalHeader()->resizeSection(0, 190);
    grid->horizontalHeader()->resizeSection(1, 110);
    grid->horizontalHeader()->resizeSection(2, 130);
    memo = textBox(memoName, true, this);
    connect(grid, &MailboxGrid::rowOpened, this, &MessagePage::openRow);
    // After the grid has taken its place back.
    connect(model, &QAbstractItemModel::modelReset, this, &MessagePage::checkOpened);
}

QPushButton* MessagePage::button(const char* name, const QString& text, QStyle::StandardPixmap icon)
{
    return pageButton(this, name, text, icon, 130);
}

void MessagePage::arrange(QToolButton* titleButton, const QList<QPushButton*>& buttons)
{
    // The small button sits in the title band, at the title's left end.
    titleButton->setParent(this);
    // Placed by hand, outside the layout, centred in the title band's height.
    titleButton->move(14, (kTitleHeight - titleButton->height()) / 2);
    QVBoxLayout* outer = pageLayout(this);
    outer->addWidget(grid, 3);
    outer->addWidget(boldLabel(kViewText, this));
    outer->addWidget(memo, 2);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    outer->addLayout(row);
    // Only these buttons are enabled and disabled by setActionsEnabled(); the title button is not
    // among them.
    actions_ = buttons;
}

int MessagePage::targetRow() const
{
    // When a row has been opened, its rowid decides, and a row that is no longer in the view gives
    // -1. Otherwise the grid's current row decides.
    return openedRowid_ ? model->rowOf(openedRowid_) : grid->currentRow();
}

void MessagePage::setActionsEnabled(bool on)
{
    for (QPushButton* b : actions_)
        b->setEnabled(on);
}

void MessagePage::checkOpened()
{
    if (!model->isOpen() || openedRowid_ == 0)
        return;
    const int row = model->rowOf(openedRowid_);
    if (row >= 0) {
        grid->setCurrentIndex(model->index(row, 0));
        showStoredText(row);
        return;
    }
    // The opened row is no longer in the table: no row is current, the text is cleared and the
    // action buttons are disabled.
    grid->setCurrentIndex(QModelIndex());
    grid->clearSelection();
    memo->clear();
    shownText_.clear();
    setActionsEnabled(false);
}

bool MessagePage::showStoredText(int row)
{
    // The text is read from the table now. A read error shows a box and returns false.
    const auto matn = model->readValue(row, QStringLiteral("matn"));
    if (!matn) {
        varkul::ui::ShowErrorBox(model->errorText(), this);
        return false;
    }
    // A null text leaves the box as it is. Text that has not changed is not set again, so a reset
    // that shows the same row keeps the box's scroll position and selection.
    if (!matn->isNull() && matn->toString() != shownText_) {
        shownText_ = matn->toString();
        showText(shownText_);
    }
    return true;
}

bool MessagePage::reopen()
{
    if (model->open())
        return true;
    varkul::ui::ShowErrorBox(model->errorText(), this);
    return false;
}

void MessagePage::showText(const QString& text)
{
    memo->setPlainText(text);
}

void MessagePage::openRow(int row)
{
    if (row < 0 || row >= model->rowCount())
        return;
    openedRowid_ = model->rowid(row);
    setActionsEnabled(true);
    // Cleared so that opening the same row again sets its text again.
    shownText_.clear();
    showStoredText(row);
}

void MessagePage::deleteClick()
{
    if (!varkul::ui::AskOkCancel(kConfirmDelete, this))
        return;
    // The question may have waited while a new message was stored: the row is taken now.
    const int row = targetRow();
    if (row >= 0 && !model->removeRowFromTable(row))
        varkul::ui::ShowErrorBox(model->errorText(), this);
    openedRowid_ = 0;
    memo->clear();
    shownText_.clear();
}

// --- SentPage -----------------------------------------------------------------------

SentPage::SentPage(Store& store, QWidget* parent)
    : MessagePage(store, QStringLiteral(": پیامهای ارسال شده "), QStringLiteral("send"),
                  {{QStringLiteral("num"), QStringLiteral("گیرنده پیام")},
                   {QStringLiteral("time"), QStringLiteral("زمان ارسال")},
                   {QStringLiteral("date"), QStringLiteral(" تاریخ ارسال")},
                   {QStringLiteral("pos"), QStringLiteral(" وضعیت")}},
                  "DBGrid3", "Memo1", parent)
{
    setObjectName(QStringLiteral("SentPage"));
    DBGrid3 = grid;
    Memo1 = memo;
    BitBtn4 = button("BitBtn4", QStringLiteral("ارسال مجدد"), QStyle::SP_BrowserReload);
    BitBtn9 = deleteButton = button("BitBtn9", QStringLiteral("حذف پیام"), QStyle::SP_TrashIcon);
    BitBtn16 = smallButton("BitBtn16", QStyle::SP_FileDialogDetailedView, QStringLiteral("گزارش تحویل پیام"), this);
    recipientsButton = button("recipientsButton", QStringLiteral("گیرندگان"), QStyle::SP_FileDialogListView);
    arrange(BitBtn16, {BitBtn4, BitBtn9, recipientsButton});
    connect(recipientsButton, &QPushButton::clicked, this, &SentPage::recipientsClick);
    connect(BitBtn4, &QPushButton::clicked, this, &SentPage::BitBtn4Click);
    connect(BitBtn9, &QPushButton::clicked, this, &MessagePage::deleteClick);
    connect(BitBtn16, &QToolButton::clicked, this, &SentPage::BitBtn16Click);
}

void SentPage::BitBtn4Click()
{
    // Takes the text shown in the box, not the table's value; text that is only whitespace shows a
    // message instead.
    const QString text = Memo1->toPlainText();
    if (text.trimmed().isEmpty()) {
        varkul::ui::ShowMessage(kNoText, this);
        return;
    }
    if (resendText)
        resendText(text);
}

void SentPage::recipientsClick()
{
    const int row = targetRow();
    if (row < 0)
        return;
    // A sent row without recorded recipients gives no send and only a message.
    const std::optional<qint64> send = store_.recipients().sendOfLogRow(model->rowid(row));
    if (!send) {
        varkul::ui::ShowMessage(QStringLiteral("برای این ارسال فهرست گیرندگان ثبت نشده است"), this);
        return;
    }
    SendDetailsDialog dialog(store_, *send, this);
    // The send's text goes to the editor, its group of those not reached to the picker.
    const std::optional<QVariant> matn = model->readValue(row, QStringLiteral("matn"));
    dialog.resendToGroup = [this, matn](const QString& gname) {
        if (resendText && matn && !matn->toString().trimmed().isEmpty())
            resendText(matn->toString());
        if (resendToGroup)
            resendToGroup(gname);
    };
    // The hook lets the owner show the dialog its own way; without it the dialog runs modally
    // here.
    if (showDialog)
        showDialog(&dialog);
    else
        dialog.exec();
}

void SentPage::BitBtn16Click()
{
    if (showDeliveryReports)
        showDeliveryReports();
}

// --- ReceivedPage -------------------------------------------------------------------

ReceivedPage::ReceivedPage(Store& store, QWidget* parent)
    : MessagePage(store, QStringLiteral(": پیامهای دریافت شده "), QStringLiteral("reci"),
                  {{QStringLiteral("num"), QStringLiteral("فرستنده پیام")},
                   {QStringLiteral("time"), QStringLiteral("زمان ارسال")},
                   {QStringLiteral("date"), QStringLiteral(" تاریخ ارسال")},
                   {QStringLiteral("pos"), QStringLiteral(" وضعیت")}},
                  "DBGrid4", "Memo6", parent)
{
    setObjectName(QStringLiteral("ReceivedPage"));
    DBGrid4 = grid;
    Memo6 = memo;
    // Rows whose pos reads kReceivedNew are drawn in kNewRowColour.
    model->setHighlight(QStringLiteral("pos"), store::kReceivedNew, kNewRowColour);
    BitBtn12 = button("BitBtn12", QStringLiteral("ارسال پاسخ"), QStyle::SP_ArrowBack);
    BitBtn13 = deleteButton = button("BitBtn13", QStringLiteral("حذف پیام"), QStyle::SP_TrashIcon);
    BitBtn15 = smallButton("BitBtn15", QStyle::SP_MessageBoxInformation, QStringLiteral("تعداد پیامها"), this);
    arrange(BitBtn15, {BitBtn12, BitBtn13});
    connect(BitBtn12, &QPushButton::clicked, this, &ReceivedPage::BitBtn12Click);
    connect(BitBtn13, &QPushButton::clicked, this, &MessagePage::deleteClick);
    connect(BitBtn15, &QToolButton::clicked, this, &ReceivedPage::BitBtn15Click);
    // A new message is the grid's last row: a jump there leaves the order as stored.
    newestAction = new QAction(kJumpToNewest, DBGrid4);
    newestAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));
    // The shortcut acts only while the grid has focus; the action is also offered in the grid's
    // context menu.
    newestAction->setShortcutContext(Qt::WidgetShortcut);
    connect(newestAction, &QAction::triggered, DBGrid4, &MailboxGrid::jumpToNewest);
    DBGrid4->addAction(newestAction);
    DBGrid4->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// isolateNumbers works on the text after displayText, and TextBox removes the marks it adds again
// when the text is copied.
void ReceivedPage::showText(const QString& text)
{
    // A received text comes from anyone: shown without its control characters.
    memo->setPlainText(varkul::ui::isolateNumbers(displayText(text, DisplayLines::Many)));
}

void ReceivedPage::openRow(int row)
{
    MessagePage::openRow(row);
    // The state comes from the cached page, which markRead() then drops so the row is drawn with
    // its new state.
    if (model->value(row, QStringLiteral("pos")).toString() != store::kReceivedNew)
        return;
    // The optional is false only on a store error; a row that did not change (true or false
    // inside) shows no box.
    if (!model->markRead(row))
        varkul::ui::ShowErrorBox(model->errorText(), this);
}

void ReceivedPage::BitBtn12Click()
{
    // With no row there is no number to take: nothing happens.
    const int row = targetRow();
    if (row < 0)
        return;
    // The number comes from the grid's cached column, not from a fresh read of the table.
    const QString number = model->value(row, QStringLiteral("num")).toString();
    if (!isPhoneNumber(number)) {
        varkul::ui::ShowMessage(kNotANumber, this);
        return;
    }
    if (replyTo)
        replyTo(number);
}

void ReceivedPage::BitBtn15Click()
{
    // Each count runs only when the one before it succeeded, so the first failure's lastError() is
    // what is shown.
    const auto total = store_.countReceived(Store::ReceivedCount::All);
    const auto read = total ? store_.countReceived(Store::ReceivedCount::Read) : std::nullopt;
    const auto fresh = read ? store_.countReceived(Store::ReceivedCount::New) : std::nullopt;
    if (!fresh) {
        varkul::ui::ShowErrorBox(store_.lastError(), this);
        return;
    }
    varkul::ui::ShowMessage(receivedCountsText(*total, *read, *fresh), this);
}

// --- UnsentPage -----------------------------------------------------------------------

UnsentPage::UnsentPage(Store& store, QWidget* parent)
    : Page(QStringLiteral("لیست شماره هایی ارسال پیام به  آنها در آخرین عملیات ارسال  ناموفق بوده است"), parent),
      store_(store)
{
    setObjectName(QStringLiteral("UnsentPage"));
    // The shown columns are name, family and num; the first two get fixed widths below.
    model = new MailboxModel(store, store::kUnsentTable,
                             {{QStringLiteral("name"), QStringLiteral("نام")},
                              {QStringLiteral("family"), QStringLiteral("نام خانوادگی")},
                              {QStringLiteral("num"), QStringLiteral("شماره همراه")}},
                             this);
    DBGrid5 = new MailboxGrid("DBGrid5", this);
    DBGrid5->setMailboxModel(model);
    DBGrid5->horizontalHeader()->resizeSection(0, 90);
    DBGrid5->horizontalHeader()->resizeSection(1, 110);
    Memo9 = textBox("Memo9", true, this);
    Memo8 = textBox("Memo8", false, this);
    BitBtn18 = pageButton(this, "BitBtn18", QStringLiteral("ذخیره متن پیام"), QStyle::SP_DialogSaveButton);
    BitBtn19 = pageButton(this, "BitBtn19", QStringLiteral("تشکیل گروه جهت ارسال"), QStyle::SP_FileDialogNewFolder);
    BitBtn20 = pageButton(this, "BitBtn20", QStringLiteral("حذف لیست"), QStyle::SP_TrashIcon);

    QVBoxLayout* outer = pageLayout(this);
    auto* columns = new QHBoxLayout;
    // In a right-to-left row the layout added first sits on the right.
    auto* texts = new QVBoxLayout;  // right-hand column in a right-to-left row
    texts->addWidget(boldLabel(QStringLiteral("اطلاعات آخرین عملیات"), this));
    texts->addWidget(Memo9, 2);
    texts->addWidget(boldLabel(QStringLiteral("متن پیام"), this));
    texts->addWidget(Memo8, 3);
    texts->addWidget(BitBtn18);
    columns->addLayout(texts, 1);
    auto* list = new QVBoxLayout;
    list->addWidget(DBGrid5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn19);
    buttons->addWidget(BitBtn20);
    list->addLayout(buttons);
    columns->addLayout(list, 1);
    outer->addLayout(columns);

    connect(BitBtn18, &QPushButton::clicked, this, &UnsentPage::BitBtn18Click);
    connect(BitBtn19, &QPushButton::clicked, this, &UnsentPage::BitBtn19Click);
    connect(BitBtn20, &QPushButton::clicked, this, &UnsentPage::BitBtn20Click);
}

bool UnsentPage::openList()
{
    if (model->open())
        return true;
    varkul::ui::ShowErrorBox(model->errorText(), this);
    return false;
}

void UnsentPage::closeList()
{
    model->close();
}

bool UnsentPage::listEmpty() const
{
    return !model->isOpen() || model->rowCount() == 0;
}

void UnsentPage::BitBtn18Click()
{
    QString path;
    // The hook gives the path when set; an empty path, whether from the hook or a cancelled
    // dialog, writes nothing.
    if (chooseSaveFile) {
        path = chooseSaveFile();
    } else {
        QFileDialog dialog(this, QString(), QDir::currentPath(), QStringLiteral("Text Files (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (!path.isEmpty()) {
        QString error;
        if (varkul::TextFile::write(path, Memo8->toPlainText(), &error) != varkul::TextFile::Status::Ok)
            varkul::ui::ShowErrorBox(error, this);
    }
    // The working directory is set back to the program folder whether or not a file was written.
    QDir::setCurrent(varkul::programFolder());
}

void UnsentPage::BitBtn19Click()
{
    if (listEmpty()) {
        varkul::ui::ShowMessage(kNoNumbers, this);
        return;
    }
    GroupListModel* list = store_.ADOQuery1();
    list->close();
    // On failure the unsent list stays open and the editor is left unchanged.
    if (!list->setIncludeUnsent(true)) {
        varkul::ui::ShowErrorBox(list->errorText(), this);
        return;
    }
    // The list is closed only after the group list accepted the unsent group.
    closeList();
    // The message text of the last send goes to the editor along with the new group.
    if (setEditorText)
        setEditorText(Memo8->toPlainText());
    varkul::ui::ShowMessage(kGroupFormed, this);
    if (offerGroupSend)
        offerGroupSend();
}

void UnsentPage::BitBtn20Click()
{
    if (listEmpty()) {
        varkul::ui::ShowMessage(kNoNumbers, this);
        return;
    }
    GroupListModel* list = store_.ADOQuery1();
    list->close();
    // The unsent group is taken out of the group list before its table is cleared.
    list->setIncludeUnsent(false);
    list->close();  // read again at the next page change
    closeList();
    // On failure the two files below are kept.
    if (!store_.clearUnsent()) {
        varkul::ui::ShowErrorBox(store_.lastError(), this);
        return;
    }
    // Both files are removed from the program folder; a file that cannot be removed is not
    // reported.
    for (const char* file : {"pos.dat", "lsn.dat"})
        QFile::remove(varkul::programFile(QString::fromLatin1(file)));
    varkul::ui::ShowMessage(kListDeleted, this);
}

}  // namespace varkul::mailboxes
