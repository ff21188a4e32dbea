// The details view of a send on the sent-messages page: its recipients, the
// counts, the state filter, the CSV export, the resend to those not
// delivered, and a 100,000-recipient send that opens and scrolls with flat
// memory.
#include "MailDb.h"

#include "MailboxPages.h"
#include "RecipientModel.h"
#include "SendDetailsDialog.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace varkul;
using namespace varkul::mailboxes;
namespace rcp = varkul::recipients;

namespace {

class SendDetails : public ::testing::Test {
protected:
    // A send of `states` (one recipient each, numbers 0912000000N) logged as the only `send` row.
    qint64 makeSend(const QStringList& states)
    {
        db.sent(QStringLiteral("گروه دوستان"), QStringLiteral("سلام"));
        RecipientTable& t = db.store->recipients();
        const auto send = t.startSend("x", "t");
        EXPECT_TRUE(send);
        for (int i = 0; i < states.size(); ++i) {
            const QString number = QStringLiteral("0912000000%1").arg(i);
            const bool accepted = states[i] != rcp::kFailed;
            t.add(*send, RecipientResult{number, QStringLiteral("n%1").arg(i), "COM1", accepted ? rcp::kSent : rcp::kFailed,
                                         {}, {QString::number(i + 1)}, 1, "2026-12-16 09:00:00",
                                         QStringLiteral("f%1").arg(i)});
            const int status = states[i] == rcp::kDelivered ? 1 : states[i] == rcp::kPending ? 2
                               : states[i] == rcp::kExpired ? 4 : 3;
            if (accepted && states[i] != rcp::kSent)
                t.matchReport(i + 1, number, status, "2026-12-16 10:00:00");
        }
        EXPECT_TRUE(t.linkLogRow(*send, 1));
        return *send;
    }

    MailDb db;
    varkul::ui::BoxRecorder boxes;
};

TEST_F(SendDetails, CountsFilterExportAndResend)
{
    const QStringList states{rcp::kDelivered, rcp::kDelivered, rcp::kUndelivered, rcp::kExpired,
                             rcp::kPending,   rcp::kSent,      rcp::kFailed};
    makeSend(states);
    db.sent("0935", "other send, no recipients");
    SentPage page(*db.store);
    page.show();
    ASSERT_TRUE(page.reopen());
    QStringList resentTexts, resentGroups;
    page.resendText = [&](const QString& t) { resentTexts << t; };
    page.resendToGroup = [&](const QString& g) { resentGroups << g; };

    // A log row without recipients says so.
    page.openRow(1);
    page.recipientsButton->click();
    ASSERT_EQ(boxes.texts().size(), 1);

    SendDetailsDialog* shown = nullptr;
    page.showDialog = [&](QDialog* d) {
        shown = qobject_cast<SendDetailsDialog*>(d);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->countsLabel->text(),
                  "ارسال شده : 6    تحویل شده : 2    تحویل نشده : 2    در انتظار : 2    ارسال نشده : 1");
        EXPECT_EQ(shown->model->rowCount(), 7);
        EXPECT_EQ(shown->model->index(2, 2).data().toString(), recipientStateText(rcp::kUndelivered));
        // Name and family together; times whole, in the Solar Hijri calendar, reading left to right.
        EXPECT_EQ(shown->model->index(2, 1).data().toString(), "n2 f2");
        EXPECT_EQ(shown->model->index(2, 3).data().toString(), QChar(0x200E) + QStringLiteral("1405/09/25 09:00:00"));
        EXPECT_EQ(shown->model->index(0, 4).data().toString(), QChar(0x200E) + QStringLiteral("1405/09/25 10:00:00"));
        EXPECT_EQ(shown->model->index(5, 4).data().toString(), QString());
        for (int column : {0, 3, 4}) {
            const QString text = shown->model->index(0, column).data().toString();
            EXPECT_GE(shown->grid->columnWidth(column), shown->grid->fontMetrics().horizontalAdvance(text)) << column;
        }

        // The filter shows one state; the counts stay those of the whole send.
        shown->stateFilter->setCurrentIndex(shown->stateFilter->findData(rcp::kDelivered));
        EXPECT_EQ(shown->model->rowCount(), 2);
        EXPECT_EQ(shown->model->rowAt(1).number, "09120000001");
        EXPECT_TRUE(shown->countsLabel->text().startsWith("ارسال شده : 6"));

        const QString csv = db.dir.filePath("r.csv");
        shown->askCsvPath = [&] { return csv; };
        shown->exportButton->click();
        QString text;
        ASSERT_EQ(TextFile::read(csv, text), TextFile::Status::Ok);
        EXPECT_EQ(text.split("\r\n", Qt::SkipEmptyParts),
                  (QStringList{"number,name,state,sender,parts,sent,delivered,reason",
                               "09120000000,n0 f0,delivered,COM1,1,2026-12-16 09:00:00,2026-12-16 10:00:00,",
                               "09120000001,n1 f1,delivered,COM1,1,2026-12-16 09:00:00,2026-12-16 10:00:00,"}));

        // Those not delivered (failed, undelivered, expired) become a group of their own.
        shown->resendButton->click();
    };
    page.openRow(0);
    page.recipientsButton->click();
    ASSERT_TRUE(shown || !resentGroups.isEmpty());
    ASSERT_EQ(resentGroups.size(), 1);
    EXPECT_EQ(resentTexts, QStringList{"سلام"});
    db.store->ADOQuery1()->refresh();
    const auto group = db.store->ADOQuery1()->findByName(resentGroups[0]);
    ASSERT_TRUE(group);
    EXPECT_EQ(db.column("\"" + group->gcode + "\"", "num", false), (QStringList{"09120000006", "09120000002", "09120000003"}));
    // Name and family stay in their own columns, as in the group the send went to.
    EXPECT_EQ(db.column("\"" + group->gcode + "\"", "name", false), (QStringList{"n6", "n2", "n3"}));
    EXPECT_EQ(db.column("\"" + group->gcode + "\"", "family", false), (QStringList{"f6", "f2", "f3"}));
}

// 100,000 recipients: the view opens at once and keeps a few pages however
// far it is scrolled.
TEST_F(SendDetails, LargeSendOpensAtOnceWithFlatMemory)
{
    RecipientTable& t = db.store->recipients();
    const auto send = t.startSend("x", "t");
    for (int i = 0; i < 100000; ++i)
        t.add(*send, RecipientResult{QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')), {}, "COM1", rcp::kSent,
                                     {}, {QString::number(i % 255 + 1)}, 1, "t"});
    ASSERT_TRUE(t.flush());
    QElapsedTimer timer;
    timer.start();
    SendDetailsDialog dialog(*db.store, *send);
    dialog.show();
    QApplication::processEvents();
    EXPECT_LT(timer.elapsed(), 3000);  // generous for a loaded machine; the bench gives the figure
    EXPECT_EQ(dialog.model->rowCount(), 100000);
    for (int row = 0; row < 100000; row += 997)
        dialog.grid->scrollTo(dialog.model->index(row, 0));
    dialog.grid->scrollToBottom();
    QApplication::processEvents();
    EXPECT_LE(dialog.model->cachedPages(), RecipientModel::MaxCachedPages);
    EXPECT_EQ(dialog.model->rowAt(99999).number, "09120099999");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
