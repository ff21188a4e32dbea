#pragma once
// The three mailbox pages: sent messages (`send`), received messages (`reci`)
// and the numbers the last bulk send failed to reach (`nosend`). The grids are
// read-only and read their rows a page at a time (MailboxModel).
//
// What a page hands to other parts goes through its hooks, set where the pages
// are made: the sending page's editor and number field, the delivery-report
// list dialog.

#include "MailboxModel.h"
#include "ui/Page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <functional>

namespace varkul {
class Store;
}

class QDialog;

namespace varkul::mailboxes {

// Messages of the pages.
extern const QString kNoText;          // resend with an empty text box
extern const QString kConfirmDelete;   // delete a message?
extern const QString kNoNumbers;       // the unsent list is empty
extern const QString kGroupFormed;     // the unsent group heads the group list
extern const QString kListDeleted;     // the unsent list is gone

// The counts box of the received page.
QString receivedCountsText(int total, int read, int fresh);

// A reply goes to a phone number only: digits, optionally after one "+".
bool isPhoneNumber(const QString& text);

extern const QString kNotANumber;  // the sender is a name, not a number
extern const QString kJumpToNewest;  // the received grid's context-menu entry

// A read-only grid that opens a row when it is clicked or when a key is
// released in it (on the row current after the key). When its view is read
// again, the current row and the row at the top stay the same stored rows
// (by rowid), wherever new or deleted rows moved them; a view read for the
// first time stands on its first row.
class MailboxGrid : public QTableView {
    Q_OBJECT
public:
    explicit MailboxGrid(const char* name, QWidget* parent = nullptr);
    void setMailboxModel(MailboxModel* model);
    // The current row; the first row when none was chosen; -1 when empty.
    int currentRow() const;
    // The rows stay in stored order: the newest is the last. Makes it current,
    // shows it and opens it (the received page's Ctrl+End and context menu).
    void jumpToNewest();

signals:
    void rowOpened(int row);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void rememberPlace();
    void restorePlace();

    MailboxModel* mailbox_ = nullptr;
    qint64 keptCurrent_ = 0;  // rowid of the current row before the view was read again
    qint64 keptTop_ = 0;      // rowid of the row at the top of the grid
};

// The sent and received pages: a grid, the text of the row opened last below
// it, and the delete button.
class MessagePage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Closes and reopens the grid (the tree entry of the page does this).
    bool reopen();
    // Opens the current row of the grid (cell click, key released in the grid).
    virtual void openRow(int row);
    // "حذف پیام": asks, deletes the opened message (the current row when none
    // was opened), clears the text box.
    void deleteClick();

    // The row the page's actions act on: the message the operator opened, or
    // the current row when none was opened since the last delete; -1 when
    // there is none (the opened message is gone, or the grid is empty).
    int targetRow() const;
    // The stored row the text box shows (0: none opened).
    qint64 openedRowid() const { return openedRowid_; }

    MailboxModel* model = nullptr;
    MailboxGrid* grid = nullptr;
    QPlainTextEdit* memo = nullptr;   // read-only: the message text
    QPushButton* deleteButton = nullptr;

protected:
    MessagePage(Store& store, const QString& title, const QString& table, const QList<MailboxModel::Column>& columns,
                const char* gridName, const char* memoName, QWidget* parent);
    // Shows a stored text in the text box.
    virtual void showText(const QString& text);
    // Builds the layout: grid, caption, text box, then the buttons of the row below.
    void arrange(QToolButton* titleButton, const QList<QPushButton*>& buttons);
    QPushButton* button(const char* name, const QString& text, QStyle::StandardPixmap icon);

    Store& store_;

private:
    // After the view was read again: a gone opened message clears the text
    // box and disables the actions until another message is opened; one whose
    // text changed meanwhile (a long message completed in place) shows it anew.
    void checkOpened();
    void setActionsEnabled(bool on);
    // Shows the stored text of row in the text box unless it shows it already.
    bool showStoredText(int row);

    qint64 openedRowid_ = 0;
    QString shownText_;  // the stored text the text box shows
    QList<QPushButton*> actions_;
};

class SentPage : public MessagePage {
    Q_OBJECT
public:
    explicit SentPage(Store& store, QWidget* parent = nullptr);

    MailboxGrid* DBGrid3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn4 = nullptr;   // "ارسال مجدد"
    QPushButton* BitBtn9 = nullptr;   // "حذف پیام"
    QToolButton* BitBtn16 = nullptr;  // delivery-report list
    QPushButton* recipientsButton = nullptr;  // "گیرندگان": the details of the chosen send

    // Makes the sending page current and puts the text into its editor; the
    // recipients are chosen there as usual.
    std::function<void(const QString&)> resendText;
    // Opens the delivery-report list dialog modally.
    std::function<void()> showDeliveryReports;

    // The sending page takes the group of those a send did not reach.
    std::function<void(const QString& gname)> resendToGroup;
    // Opens the details view of the chosen log row (modal); how it is shown
    // can be replaced (tests).
    std::function<void(QDialog*)> showDialog;

    void BitBtn4Click();
    void BitBtn16Click();
    void recipientsClick();
};

class ReceivedPage : public MessagePage {
    Q_OBJECT
public:
    explicit ReceivedPage(Store& store, QWidget* parent = nullptr);

    MailboxGrid* DBGrid4 = nullptr;
    QPlainTextEdit* Memo6 = nullptr;
    QPushButton* BitBtn12 = nullptr;  // "ارسال پاسخ"
    QPushButton* BitBtn13 = nullptr;  // "حذف پیام"
    QToolButton* BitBtn15 = nullptr;  // counts
    QAction* newestAction = nullptr;  // the grid's context menu: jump to the newest message

    // Makes the sending page current and puts the number into its number field.
    std::function<void(const QString&)> replyTo;

    // Shows the text and marks a new message read.
    void openRow(int row) override;
    void BitBtn12Click();
    void BitBtn15Click();

protected:
    void showText(const QString& text) override;
};

class UnsentPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit UnsentPage(Store& store, QWidget* parent = nullptr);

    QPlainTextEdit* Memo9 = nullptr;  // "اطلاعات آخرین عملیات", read-only, from "pos.dat"
    QPlainTextEdit* Memo8 = nullptr;  // "متن پیام", from "lsn.dat"
    MailboxGrid* DBGrid5 = nullptr;
    QPushButton* BitBtn18 = nullptr;  // "ذخیره متن پیام"
    QPushButton* BitBtn19 = nullptr;  // "تشکیل گروه جهت ارسال"
    QPushButton* BitBtn20 = nullptr;  // "حذف لیست"
    MailboxModel* model = nullptr;

    // Puts the text into the sending page's editor.
    std::function<void(const QString&)> setEditorText;
    // Makes the sending page current, runs the page change, drops down its group
    // picker and chooses sending to a group.
    std::function<void()> offerGroupSend;
    // The file to save to (empty: none chosen); a save-file dialog when not set.
    std::function<QString()> chooseSaveFile;

    // Opens / closes the grid over `nosend` (the page-change step).
    bool openList();
    void closeList();

    void BitBtn18Click();
    void BitBtn19Click();
    void BitBtn20Click();

private:
    bool listEmpty() const;
    Store& store_;
};

}  // namespace varkul::mailboxes
