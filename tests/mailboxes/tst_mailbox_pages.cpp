// The sent, received and unsent-numbers pages through real widgets on real
// SQLite files; the paged grid model and the safe display of outside texts.
#include "DisplayText.h"
#include "MailDb.h"
#include "MailboxPages.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace varkul::mailboxes;
using varkul::ui::BoxRecorder;
namespace st = varkul::store;

namespace {

// Builds a QString from a UTF-8 literal.
QString fa(const char* s) { return QString::fromUtf8(s); }

// db is declared before boxes, so the recorder is made after the databases and destroyed before
// them; every message box a test raises lands in boxes.
class MailboxPages : public ::testing::Test {
protected:
    MailDb db;
    BoxRecorder boxes;
};

// --- the paged model ---------------------------------------------------------------

TEST_F(MailboxPages, ModelReadsPagesOnDemandAndKeepsFewInMemory)
{
    // One transaction around the thousand inserts keeps the setup quick.
    db.store->ADOConnection2().transaction();
    for (int i = 0; i < 1000; ++i)
        db.received(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("m%1").arg(i));
    db.store->ADOConnection2().commit();
    // Shows num and pos under the titles n and p; matn is no grid column but can still be read
    // through readValue.
    MailboxModel model(*db.store, QStringLiteral("reci"), {{"num", "n"}, {"pos", "p"}});
    ASSERT_TRUE(model.open());
    EXPECT_EQ(model.rowCount(), 1000);
    // Opening loads no page yet; rows are read only when asked for.
    EXPECT_EQ(model.cachedPages(), 0);
    // data() for the grid puts a left-to-right mark before the number; value() below gives the
    // stored text.
    EXPECT_EQ(model.data(model.index(999, 0)).toString(), QStringLiteral("\u200E09120000999"));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("\u200E09120000000"));
    for (int r = 0; r < 1000; ++r)
        ASSERT_EQ(model.value(r, "num").toString(), QStringLiteral("0912%1").arg(r, 7, 10, QLatin1Char('0')));
    // After every row has been read, the cache holds no more than MaxCachedPages pages, so earlier
    // pages were dropped.
    EXPECT_LE(model.cachedPages(), MailboxModel::MaxCachedPages);
    EXPECT_EQ(model.readValue(500, "matn")->toString(), QStringLiteral("m500"));

    // Equal rows stay two rows: deleting one keeps the other.
    db.received("0935", "same");
    db.received("0935", "same");
    ASSERT_TRUE(model.open());
    // The row is removed by its own identity, not by its values: of 1002 rows one goes, 1001 stay,
    // and one of the two equal rows is left.
    ASSERT_TRUE(model.removeRowFromTable(1000));
    EXPECT_EQ(model.rowCount(), 1001);
    EXPECT_EQ(db.column("reci", "num").count(QStringLiteral("0935")), 1);
    // A row deleted elsewhere after opening shows empty, the rest stay in place.
    QSqlQuery(db.store->ADOConnection2()).exec("delete from reci where matn = 'm10'");
    // The model keeps the rows it opened with, minus the removed one: row 0 was m0, so row 9 is
    // now the m10 row deleted elsewhere and shows empty, while row 10 is m11.
    ASSERT_TRUE(model.removeRowFromTable(0));  // drops the cache
    EXPECT_EQ(model.value(9, "num").toString(), QString());
    EXPECT_EQ(model.value(10, "num").toString(), QStringLiteral("09120000011"));
}

TEST(DisplayText, OutsideTextsAreShownSafely)
{
    // Each case holds the raw UTF-8 input, the line mode and the expected display text.
    const struct {
        const char* in;
        DisplayLines lines;
        const char* out;
    } cases[] = {
        {"salam\x01\x1b[2Jdone", DisplayLines::One, "salam\xEF\xBF\xBD\xEF\xBF\xBD[2Jdone"},
        {"a\r\nb\rc\nd", DisplayLines::One, "a b c d"},
        {"a\r\nb\rc\nd", DisplayLines::Many, "a\nb\nc\nd"},
        {"pay \xE2\x80\xAE" "gnp.exe\xE2\x80\xAC ok", DisplayLines::One, "pay gnp.exe ok"},  // RLO ... PDF
        {"\xE2\x81\xA7" "x\xE2\x81\xA9", DisplayLines::Many, "x"},                                // FSI ... PDI
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\ttab", DisplayLines::Many, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\ttab"},
        {"", DisplayLines::One, ""},
    };
    // In these cases each control character becomes one replacement character; in One mode a CRLF,
    // CR or LF becomes one space, in Many mode a newline; direction overrides and isolates are
    // dropped; tabs stay; empty stays empty.
    for (const auto& c : cases)
        EXPECT_EQ(displayText(QString::fromUtf8(c.in), c.lines), QString::fromUtf8(c.out)) << c.in;
    // The mark is added to text that begins left to right; text starting with a right-to-left
    // letter and empty text are left as they are.
    EXPECT_EQ(leftToRight("+98912"), QStringLiteral("\u200E+98912"));
    EXPECT_EQ(leftToRight(fa("گروه 1")), fa("گروه 1"));
    EXPECT_EQ(leftToRight(""), "");
    const QString longText(10000, QLatin1Char('x'));
    // One mode cuts a long text to kCellMax + 1 characters; Many mode keeps all 10000.
    EXPECT_EQ(displayText(longText, DisplayLines::One).size(), kCellMax + 1);
    EXPECT_EQ(displayText(longText, DisplayLines::Many), longText);
}

// --- received page --------------------------------------------------------------------

TEST_F(MailboxPages, ReceivedGridTitlesHighlightAndOpeningMarksReadOnce)
{
    // Stored first as read, then a new row, so row 0 is read and row 1 is new.
    db.received("09122222222", fa("خوانده"), st::kReceivedRead);
    db.received("09121111111", fa("سلام"));
    ReceivedPage page(*db.store);
    ASSERT_TRUE(page.reopen());
    QStringList titles;
    for (int c = 0; c < page.model->columnCount(); ++c)
        titles << page.model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({fa("فرستنده پیام"), fa("زمان ارسال"), fa(" تاریخ ارسال"), fa(" وضعیت")}));
    // Reopening makes row 0 current without opening it.
    EXPECT_EQ(page.DBGrid4->currentRow(), 0);

    // The rows in stored order; new rows are drawn highlighted, read ones are not.
    EXPECT_EQ(page.model->value(0, "num").toString(), "09122222222");
    EXPECT_FALSE(page.model->data(page.model->index(0, 1), Qt::BackgroundRole).isValid());
    // Only rows that are still new get a background brush.
    EXPECT_TRUE(page.model->data(page.model->index(1, 1), Qt::BackgroundRole).canConvert<QBrush>());

    page.show();
    // A click on row 1 opens it: the text appears, read is written to the table and shown in the
    // grid, and the highlight goes.
    QTest::mouseClick(page.DBGrid4->viewport(), Qt::LeftButton, {},
                      page.DBGrid4->visualRect(page.model->index(1, 0)).center());
    EXPECT_EQ(page.Memo6->toPlainText(), fa("سلام"));
    EXPECT_EQ(db.column("reci", "pos"), QStringList({st::kReceivedRead, st::kReceivedRead}));
    EXPECT_FALSE(page.model->data(page.model->index(1, 1), Qt::BackgroundRole).isValid());
    EXPECT_EQ(page.model->data(page.model->index(1, 3)).toString(), st::kReceivedRead);

    // Opening again or opening a read row writes nothing (the row stays what it is).
    QSqlQuery(db.store->ADOConnection2()).exec("update reci set pos = 'x' where rowid = 2");
    page.openRow(1);
    EXPECT_EQ(db.column("reci", "pos"), QStringList({st::kReceivedRead, "x"}));
    // Opening rows raises no message box.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

TEST_F(MailboxPages, ArrowKeysOpenEveryVisitedRowAndNullTextKeepsTheBox)
{
    db.received("1", "one");
    db.received("2", "two");
    // A new row whose text is NULL.
    QSqlQuery(db.store->ADOConnection2())
        .exec(QString("insert into reci (num, pos, matn) values ('3', '%1', null)").arg(st::kReceivedNew));
    ReceivedPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    page.DBGrid4->setFocus();
    // Each Down key opens the row it lands on: row 1 shows its text and is marked read.
    QTest::keyClick(page.DBGrid4, Qt::Key_Down);
    EXPECT_EQ(page.Memo6->toPlainText(), "two");
    QTest::keyClick(page.DBGrid4, Qt::Key_Down);
    EXPECT_EQ(page.Memo6->toPlainText(), "two");  // null text: the box keeps what it showed
    // Row 0 was current but never opened, so it stays new; row 2 is marked read even though its
    // NULL text left the box as it was.
    EXPECT_EQ(db.column("reci", "pos"), QStringList({st::kReceivedNew, st::kReceivedRead, st::kReceivedRead}));
}

TEST_F(MailboxPages, DeleteAsksAndRemovesTheCurrentRowOnly)
{
    db.received("1", "one");
    db.received("2", "two");
    db.received("3", "three");
    ReceivedPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    page.openRow(1);
    page.DBGrid4->setCurrentIndex(page.model->index(1, 0));

    // With Cancel as the answer nothing is deleted and the opened text stays.
    boxes.setAnswer(QMessageBox::Cancel);
    page.BitBtn13->click();
    EXPECT_EQ(boxes.texts(), QStringList({kConfirmDelete}));
    EXPECT_EQ(boxes.boxes().first().kind, varkul::ui::BoxKind::Question);
    EXPECT_EQ(db.column("reci", "num"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(page.Memo6->toPlainText(), "two");

    // With Ok only row 1, the current row, goes, and the text box is cleared.
    boxes.setAnswer(QMessageBox::Ok);
    page.BitBtn13->click();
    EXPECT_EQ(db.column("reci", "num"), QStringList({"1", "3"}));
    EXPECT_EQ(page.model->rowCount(), 2);
    EXPECT_TRUE(page.Memo6->toPlainText().isEmpty());

    // An empty table: the question, nothing deleted, the box cleared.
    QSqlQuery(db.store->ADOConnection2()).exec("delete from reci");
    ASSERT_TRUE(page.reopen());
    page.Memo6->setPlainText("left over");
    boxes.clear();
    // The question is asked even with no rows; afterwards the box is empty.
    page.BitBtn13->click();
    EXPECT_EQ(boxes.texts(), QStringList({kConfirmDelete}));
    EXPECT_TRUE(page.Memo6->toPlainText().isEmpty());
}

TEST_F(MailboxPages, CountsReplyAndBadInputFromTheModem)
{
    // A right-to-left override, a BEL and 10000 copies of one letter.
    const QString hostile = QStringLiteral("\u202Egnp.exe\x07") + QString(10000, QChar(u'\u0633'));
    // An empty sender number, with the default new status.
    db.received(QString(), hostile);
    db.received("MCI\u202Eabc", "x", st::kReceivedRead);
    // A row with no status at all.
    QSqlQuery(db.store->ADOConnection2()).exec("insert into reci (num, matn) values ('9', 'no status')");
    ReceivedPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());

    page.BitBtn15->click();
    // The row with no status is in none of the counts: two in all, one read, one new.
    EXPECT_EQ(boxes.texts(), QStringList({receivedCountsText(2, 1, 1)}));
    EXPECT_EQ(receivedCountsText(2, 1, 1),
              fa("  تعداد کل پیامها     2\n\n  تعداد پیام خوانده شده     1\n\n  تعداد پیام جدید     1"));

    // Shown without control characters, stored as received.
    page.openRow(0);
    EXPECT_FALSE(page.Memo6->toPlainText().contains(QChar(0x202E)));
    // The 7 characters of gnp.exe, one replacement character for the BEL and the 10000 letters
    // give 10008; the override mark is dropped.
    EXPECT_EQ(page.Memo6->toPlainText().size(), 10000 + 8);
    EXPECT_EQ(db.column("reci", "matn").first(), hostile);
    // The override mark is removed from the number column, and a left-to-right mark goes in front.
    EXPECT_EQ(page.model->data(page.model->index(1, 0)).toString(), QStringLiteral("\u200EMCIabc"));

    // A sender that is a name, not a number, gets no reply: the operator is told.
    QStringList replies;
    // replyTo receives the number to answer; the tests below see it called only for a phone
    // number.
    page.replyTo = [&](const QString& n) { replies << n; };
    boxes.clear();
    page.openRow(1);
    page.BitBtn12->click();
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_EQ(boxes.texts(), QStringList({kNotANumber}));
    page.openRow(2);
    page.BitBtn12->click();
    EXPECT_EQ(replies, QStringList({"9"}));
    QSqlQuery(db.store->ADOConnection2()).exec("delete from reci");
    ASSERT_TRUE(page.reopen());
    // With no rows left, reply makes no call.
    page.BitBtn12->click();
    EXPECT_EQ(replies.size(), 1);
}

TEST(ReplyNumbers, OnlyPhoneNumbersAreAnswered)
{
    // The cases accept digits with or without one leading plus, even a single digit, and refuse an
    // empty text, a lone plus, letters, spaces, dashes, a doubled plus and a trailing plus.
    for (const char* yes : {"09121234567", "+989121234567", "1"})
        EXPECT_TRUE(isPhoneNumber(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "+", "MCI", "Irancell", "+98 912", "0912-123", "++98", "98+"})
        EXPECT_FALSE(isPhoneNumber(QString::fromLatin1(no))) << no;
}

// A message stored while the operator has one open (the store step reopens the
// grid): the opened message stays current, at the same place on the screen,
// and delete, reply and the text box act on it. The rows keep their stored
// order: the new one is the last row, where Ctrl+End or the grid's context
// menu jumps.
TEST_F(MailboxPages, AMessageArrivingKeepsTheOpenedRowAndPlace)
{
    db.store->ADOConnection2().transaction();
    for (int i = 0; i < 60; ++i)
        db.received(QStringLiteral("0912%1").arg(i), QStringLiteral("text %1").arg(i));
    db.store->ADOConnection2().commit();
    ReceivedPage page(*db.store);
    // A fixed size so 60 rows need scrolling and the top visible row can be compared.
    page.resize(700, 500);
    page.show();
    ASSERT_TRUE(page.reopen());
    EXPECT_EQ(page.model->value(0, "num").toString(), "09120");  // in stored order
    QStringList replies;
    page.replyTo = [&](const QString& n) { replies << n; };

    // Scrolled down, the operator opens "text 30".
    page.DBGrid4->scrollTo(page.model->index(25, 0), QAbstractItemView::PositionAtTop);
    // rowOf maps a rowid to its grid row: rowid 31 is row 30.
    const int opened = page.model->rowOf(31);
    ASSERT_EQ(opened, 30);
    ASSERT_EQ(page.model->value(opened, "num").toString(), "091230");
    QTest::mouseClick(page.DBGrid4->viewport(), Qt::LeftButton, {},
                      page.DBGrid4->visualRect(page.model->index(opened, 0)).center());
    ASSERT_EQ(page.Memo6->toPlainText(), "text 30");
    // Kept as a rowid so the scroll position can be compared after the reopen.
    const qint64 topBefore = page.model->rowid(page.DBGrid4->rowAt(0));

    db.received("09350000000", "new one");
    // Reopening after an arrival keeps the current row, the top visible row and the opened text,
    // matched by rowid; the new row is added as row 60.
    ASSERT_TRUE(page.reopen());
    EXPECT_EQ(page.model->value(0, "num").toString(), "09120");
    EXPECT_EQ(page.model->value(60, "num").toString(), "09350000000");
    EXPECT_EQ(page.model->rowid(page.DBGrid4->currentIndex().row()), 31);
    EXPECT_EQ(page.model->rowid(page.DBGrid4->rowAt(0)), topBefore);
    EXPECT_EQ(page.Memo6->toPlainText(), "text 30");
    EXPECT_TRUE(page.BitBtn12->isEnabled());

    page.BitBtn12->click();
    EXPECT_EQ(replies, QStringList({"091230"}));
    // Another message while the question waits: the opened one is still the one deleted.
    varkul::ui::BoxHook recorder = varkul::ui::setBoxHook([&](const varkul::ui::BoxRequest&) {
        db.received("09360000000", "during the question");
        EXPECT_TRUE(page.reopen());  // the store step's refresh
        return QMessageBox::Ok;
    });
    page.BitBtn13->click();
    varkul::ui::setBoxHook(std::move(recorder));
    ASSERT_TRUE(page.reopen());
    const QStringList nums = db.column("reci", "num");
    EXPECT_FALSE(nums.contains("091230"));
    EXPECT_TRUE(nums.contains("09350000000"));
    EXPECT_TRUE(nums.contains("09360000000"));
    // 60 rows plus 2 arrivals minus 1 deleted give 61.
    EXPECT_EQ(nums.size(), 61);
    // Only the opened row was marked read, and it is the one deleted.
    EXPECT_EQ(db.column("reci", "pos").count(st::kReceivedNew), 61);

    // The newest message on request: Ctrl+End, or the entry of the grid's context menu.
    page.DBGrid4->setFocus();
    // Row 60 is the last of 61 rows, and landing on it opens it.
    QTest::keyClick(page.DBGrid4, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(page.DBGrid4->currentIndex().row(), 60);
    EXPECT_EQ(page.Memo6->toPlainText(), "during the question");
    EXPECT_EQ(page.model->value(0, "num").toString(), "09120");  // nothing reordered
    page.openRow(0);
    page.DBGrid4->scrollToTop();
    ASSERT_TRUE(page.DBGrid4->actions().contains(page.newestAction));
    EXPECT_EQ(page.newestAction->text(), kJumpToNewest);
    page.newestAction->trigger();
    EXPECT_EQ(page.DBGrid4->currentIndex().row(), 60);
    // The row near the bottom of the viewport is row 60, so the jump scrolled it into view.
    EXPECT_EQ(page.model->rowid(page.DBGrid4->rowAt(page.DBGrid4->viewport()->height() - 2)),
              page.model->rowid(60));  // in sight
}

TEST_F(MailboxPages, AnOpenedMessageDeletedElsewhereDisablesTheActions)
{
    db.received("1", "one");
    db.received("2", "two");
    ReceivedPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    page.openRow(0);
    ASSERT_EQ(page.Memo6->toPlainText(), "one");
    // The opened row is deleted without the page knowing.
    QSqlQuery(db.store->ADOConnection2()).exec("delete from reci where num = '1'");
    // The reopen finds the opened rowid gone: reply and delete are disabled, the text is cleared,
    // nothing is selected and targetRow is -1.
    ASSERT_TRUE(page.reopen());
    EXPECT_FALSE(page.BitBtn12->isEnabled());
    EXPECT_FALSE(page.BitBtn13->isEnabled());
    EXPECT_TRUE(page.Memo6->toPlainText().isEmpty());
    EXPECT_FALSE(page.DBGrid4->selectionModel()->hasSelection());
    EXPECT_EQ(page.targetRow(), -1);

    // Opening another row enables the actions again.
    page.openRow(0);
    EXPECT_TRUE(page.BitBtn12->isEnabled());
    EXPECT_TRUE(page.BitBtn13->isEnabled());
    EXPECT_EQ(page.Memo6->toPlainText(), "two");
}

// A long message stored with a part missing is completed in place while the
// operator has it open: the store step's refresh shows the whole text.
TEST_F(MailboxPages, AnOpenedMessageCompletedInPlaceShowsItsWholeText)
{
    db.received("+98912", "first");
    const QString incomplete = QStringLiteral("part one ") + fa("(بخش ۲ از ۲ این پیام نرسیده است)");
    // Stored as rowid 2.
    db.received("+98935", incomplete);
    ReceivedPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    page.openRow(1);  // stored order: the second row
    ASSERT_EQ(page.Memo6->toPlainText(), incomplete);
    // Rowid 2, its number and the old text must all match; one row is replaced.
    const auto replaced = db.store->replaceReceivedText(2, "+98935", {incomplete}, "part one part two");
    ASSERT_EQ(replaced, 1);
    ASSERT_TRUE(page.reopen());  // the store step's refresh
    // The reopen puts the new text in the box because it differs from what was shown.
    EXPECT_EQ(page.Memo6->toPlainText(), "part one part two");
    EXPECT_EQ(page.openedRowid(), 2);
    EXPECT_TRUE(page.BitBtn12->isEnabled());
    // Another message arriving leaves the text box as it is.
    page.Memo6->selectAll();
    db.received("+98936", "third");
    ASSERT_TRUE(page.reopen());
    // With the opened text unchanged, the reopen leaves the box and its selection alone.
    EXPECT_EQ(page.Memo6->toPlainText(), "part one part two");
    EXPECT_TRUE(page.Memo6->textCursor().hasSelection());
}

TEST_F(MailboxPages, NumbersKeepTheirPlusOnTheLeft)
{
    // Left-to-right isolate and pop directional isolate, placed around each number.
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    const struct {
        const char* in;
        QString out;
    } cases[] = {
        {"+989121000003", lri + "+989121000003" + pdi},
        {"sender +98912 wrote", "sender " + lri + "+98912" + pdi + " wrote"},
        {"2+3", "2+3"},      // a sum, not a number
        {"+ 98", "+ 98"},    // no digits right after the plus
        {"09121234567", "09121234567"},
        {"", ""},
    };
    // In these cases a plus and its digits are wrapped when a digit follows the plus and none
    // comes before it; digits without a plus are not wrapped.
    for (const auto& c : cases)
        EXPECT_EQ(varkul::ui::isolateNumbers(QString::fromUtf8(c.in)), c.out) << c.in;

    // The received text box shows the number isolated; the table keeps it as received.
    db.received("+989121000003", "call +989121000003");
    ReceivedPage page(*db.store);
    ASSERT_TRUE(page.reopen());
    page.openRow(0);
    EXPECT_EQ(page.Memo6->toPlainText(), "call " + lri + "+989121000003" + pdi);
    EXPECT_EQ(db.column("reci", "matn"), QStringList({"call +989121000003"}));
    // Copied, the text is as received.
    page.Memo6->selectAll();
    page.Memo6->copy();
    // Copying leaves out the isolates, so the clipboard gets the stored text.
    EXPECT_EQ(QApplication::clipboard()->text(), "call +989121000003");
}

// --- sent page -------------------------------------------------------------------------

TEST_F(MailboxPages, SentPageResendNeedsTextAndOpensDeliveryReports)
{
    db.sent(fa("گروه دوستان"), fa("متن ** ارسالی"));
    // A sent row whose text is NULL.
    db.sent("0912", QVariant());
    SentPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    EXPECT_EQ(page.model->headerData(0, Qt::Horizontal).toString(), fa("گیرنده پیام"));
    QStringList resent;
    int reports = 0;
    page.resendText = [&](const QString& t) { resent << t; };
    page.showDeliveryReports = [&] { ++reports; };

    // Empty, spaces-only and newline-only texts each raise kNoText and resend nothing.
    for (const char* blank : {"", "   ", "\n \n"}) {
        page.Memo1->setPlainText(QString::fromLatin1(blank));
        page.BitBtn4->click();
    }
    EXPECT_EQ(boxes.texts(), QStringList({kNoText, kNoText, kNoText}));
    EXPECT_TRUE(resent.isEmpty());

    // Opening row 0 fills the box; row 1's NULL text leaves it, so resend sends row 0's text.
    page.openRow(0);
    page.openRow(1);  // null text leaves the box
    page.BitBtn4->click();
    EXPECT_EQ(resent, QStringList({fa("متن ** ارسالی")}));
    // The delivery-report button only calls showDeliveryReports.
    page.BitBtn16->click();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(db.column("send", "pos"), QStringList({st::kSentOk, st::kSentOk}));  // opening changes nothing
}

// --- unsent-numbers page -----------------------------------------------------------------

TEST_F(MailboxPages, UnsentListEmptyBlocksBothActions)
{
    UnsentPage page(*db.store);
    // Clicked before openList, the page also answers kNoNumbers.
    page.BitBtn19->click();  // not open
    ASSERT_TRUE(page.openList());
    page.BitBtn19->click();
    // After opening, both buttons refuse the empty list.
    page.BitBtn20->click();
    EXPECT_EQ(boxes.texts(), QStringList({kNoNumbers, kNoNumbers, kNoNumbers}));
}

TEST_F(MailboxPages, FormingTheUnsentGroupPutsItFirstAndHandsTheText)
{
    ASSERT_EQ(db.store->createGroup(fa("الف")), varkul::Store::CreateGroupResult::Created);
    db.store->appendUnsent(fa("علی"), fa("رضایی"), "09121234567");
    UnsentPage page(*db.store);
    page.Memo8->setPlainText(fa("سلام **"));
    ASSERT_TRUE(page.openList());
    // The number column is index 2, shown with a left-to-right mark.
    EXPECT_EQ(page.model->data(page.model->index(0, 2)).toString(), QStringLiteral("\u200E09121234567"));
    QStringList order;
    page.setEditorText = [&](const QString& t) { order << "editor:" + t; };
    page.offerGroupSend = [&] { order << "offer:" + boxes.texts().join('|'); };
    page.BitBtn19->click();
    // The editor text is handed over first, and by the time offerGroupSend runs the kGroupFormed
    // box has been shown.
    EXPECT_EQ(order, QStringList({"editor:" + fa("سلام **"), "offer:" + kGroupFormed}));
    // Forming the group closes the list.
    EXPECT_FALSE(page.model->isOpen());
    varkul::GroupListModel* list = db.store->ADOQuery1();
    ASSERT_TRUE(list->refresh());
    // The unsent group comes first, ahead of the group made above, for two rows in all.
    EXPECT_EQ(list->groupAt(0).gname, st::kUnsentGroupName);
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(MailboxPages, DeletingTheUnsentListEmptiesItAndItsFiles)
{
    db.store->appendUnsent("", "", "0912");
    db.store->appendUnsent("", "", "0935");
    // These files sit in the program folder and are removed with the list.
    varkul::TextFile::write(db.file("pos.dat"), "header");
    varkul::TextFile::write(db.file("lsn.dat"), "text");
    // The group list then includes the unsent group, so its removal can be checked at the end.
    ASSERT_TRUE(db.store->ADOQuery1()->setIncludeUnsent(true));
    UnsentPage page(*db.store);
    page.Memo9->setPlainText("header");
    ASSERT_TRUE(page.openList());
    page.BitBtn20->click();
    EXPECT_EQ(boxes.texts(), QStringList({kListDeleted}));
    EXPECT_TRUE(db.column("nosend", "num", false).isEmpty());
    EXPECT_FALSE(QFile::exists(db.file("pos.dat")));
    EXPECT_FALSE(QFile::exists(db.file("lsn.dat")));
    // The header box keeps its text.
    EXPECT_EQ(page.Memo9->toPlainText(), "header");
    ASSERT_TRUE(db.store->ADOQuery1()->refresh());
    EXPECT_EQ(db.store->ADOQuery1()->rowOfName(st::kUnsentGroupName), -1);
}

TEST_F(MailboxPages, SavingTheUnsentTextWritesTheFileAndReturnsToTheProgramFolder)
{
    QTemporaryDir elsewhere;
    UnsentPage page(*db.store);
    page.Memo8->setPlainText(fa("متن\nدوم"));
    const QString target = elsewhere.filePath("out.txt");
    // The stub changes the current folder, as a file dialog may, before returning the path.
    page.chooseSaveFile = [&] {
        QDir::setCurrent(elsewhere.path());
        return target;
    };
    page.BitBtn18->click();
    QString text;
    ASSERT_EQ(varkul::TextFile::read(target, text), varkul::TextFile::Status::Ok);
    // Line breaks are written as CRLF.
    EXPECT_EQ(text, fa("متن\r\nدوم"));
    EXPECT_EQ(QDir::current(), QDir(db.dir.path()));
    // An empty path means no file was chosen; the folder is restored in that case too.
    page.chooseSaveFile = [&] {
        QDir::setCurrent(elsewhere.path());
        return QString();
    };
    page.BitBtn18->click();
    EXPECT_EQ(QDir::current(), QDir(db.dir.path()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Widgets need a QApplication; setupLook applies the look that snapshots.cpp also sets.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
