// SMS centres as they are in the field, through varkul-cli send, receive and
// report as processes on a program folder of real SQLite files: receipts that
// come during a send, before their answers, with their ids written in other
// forms, every state of SMPP 3.4, nothing answered before it is stored (kill
// -9 of receive), --for and SIGTERM with a full queue, and answers to submits
// that do not hold together.
#include "CliRun.h"
#include "SendFixture.h"
#include "SmppSim.h"
#include "Recipients.h"

#include <QMap>
#include <QSet>
#include <QProcess>

#include <csignal>
#include <functional>

using namespace sendtest;
using smppsim::waitUntil;

namespace {

const QString kPassword = QStringLiteral("Pw7#xq");

class CliSmpp : public ::testing::Test {
protected:
    void SetUp() override
    {
        centre.setAccount(QStringLiteral("varkul"), kPassword);
        passwordFile = pf.file("smpp.pw");
        varkul::TextFile::write(passwordFile, kPassword + "\n");
        pf.store->close();
    }
    QStringList connection(const QString& options = QStringLiteral("?window=10")) const
    {
        return {"--port", centre.parameter(options), "--password-file", passwordFile};
    }
    CliRun run(const QStringList& args, int ms = 60000)
    {
        QProcess p;
        p.start(QStringLiteral(VARKUL_CLI), args);
        return finished(p, ms);
    }
    CliRun send(const QStringList& extra, const QString& options = QStringLiteral("?window=10"))
    {
        return run(QStringList{"send", "--folder", pf.dir.path(), "--retries", "0", "--interval", "0", "--timeout", "5"}
                   + connection(options) + extra);
    }
    void startReceive(QProcess& p, const QStringList& extra = {})
    {
        p.start(QStringLiteral(VARKUL_CLI),
                QStringList{"receive", "--folder", pf.dir.path(), "--window", "200"} + connection() + extra);
        ASSERT_TRUE(p.waitForStarted());
    }
    // The states `report` prints for the last send, by number.
    QMap<QString, QString> states()
    {
        const CliRun r = run({"report", "--folder", pf.dir.path()});
        QMap<QString, QString> state;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            state[line.section('\t', 0, 0)] = line.section('\t', 1, 1);
        return state;
    }
    QStringList deliverLines() const
    {
        return pf.text(QStringLiteral("deliver.txt")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QStringList column(const QString& sql)
    {
        pf.store->open();
        const QStringList rows = pf.column(sql, pf.store->ADOConnection2());
        pf.store->close();
        return rows;
    }
    void addGroup(int members)
    {
        pf.store->open();
        pf.addGroup("g", people(members));
        pf.store->close();
    }

    ProgramFolder pf;
    smppsim::SmppSim centre;
    QString passwordFile;
};

}  // namespace

// Receipts that come while the send holds the line are stored and matched,
// however the centre writes the id and even when the receipt overtakes the
// submit's answer by seconds; what the send had no time to take, the next
// receive gets (the centre offers it again). Every receipt the centre saw
// answered is in "deliver.txt".
TEST_F(CliSmpp, ReceiptsDuringTheSendInEveryIdFormAndOrder)
{
    using smppsim::IdForm;
    struct Case {
        const char* name;
        smppsim::AutoReceipts receipts;
    } cases[] = {
        {"as answered, text form", {true, "DELIVRD", false, IdForm::Same, 0}},
        {"decimal where the answer is hexadecimal", {true, "DELIVRD", false, IdForm::Decimal, 0}},
        {"zero-padded, TLV form", {true, "DELIVRD", true, IdForm::ZeroPadded, 0}},
        {"lower case", {true, "DELIVRD", false, IdForm::LowerCase, 0}},
        {"two seconds before the answer", {true, "DELIVRD", true, IdForm::Same, 2000}},
        {"before the answer, decimal, text form", {true, "DELIVRD", false, IdForm::Decimal, 1500}},
    };
    addGroup(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        centre.setAutoReceipts(c.receipts);
        const CliRun r = send({"--report", "--group", "g", "hi **"});
        EXPECT_EQ(r.out.count("\tsent\n"), 6) << r.out.toStdString() << r.err.toStdString();
        QProcess receive;
        startReceive(receive, {"--for", "2"});
        ASSERT_TRUE(receive.waitForFinished(20000));
        EXPECT_EQ(receive.exitCode(), 0) << receive.readAllStandardError().toStdString();
        const QMap<QString, QString> state = states();
        ASSERT_EQ(state.size(), 6);
        for (auto it = state.begin(); it != state.end(); ++it)
            EXPECT_EQ(it.value(), "delivered") << it.key().toStdString();
        EXPECT_EQ(column("select count(*) from unmatched_reports"), QStringList{"0"});
        EXPECT_EQ(centre.deliversWaiting(), 0);
    }
    EXPECT_EQ(deliverLines().size(), centre.answeredReceipts().size());
    EXPECT_EQ(centre.answeredReceipts().size(), 36);
}

// A receipt for a message id no recipient holds yet waits, also across runs,
// and finds its recipient when a send writes that id.
TEST_F(CliSmpp, AReceiptBeforeItsSendIsMatchedLater)
{
    // The centre's ids are known in advance: the first two it will give.
    QProcess receive;
    startReceive(receive, {"--for", "2"});
    ASSERT_TRUE(waitUntil([&] { return centre.openConnections() == 1; }, 10000));
    centre.sendReceipt(QStringLiteral("1A2B3C00"), QString(), QStringLiteral("DELIVRD"), false);
    centre.sendReceipt(smppsim::SmppSim::idInForm(QStringLiteral("1A2B3C01"), smppsim::IdForm::Decimal), QString(),
                       QStringLiteral("UNDELIV"), false);
    ASSERT_TRUE(receive.waitForFinished(20000));
    EXPECT_EQ(centre.answeredReceipts().size(), 2);
    EXPECT_EQ(column("select count(*) from unmatched_reports"), QStringList{"2"});

    addGroup(3);
    const CliRun r = send({"--report", "--group", "g", "hi"});
    ASSERT_EQ(r.out.count("\tsent\n"), 3) << r.err.toStdString();
    const QMap<QString, QString> state = states();
    EXPECT_EQ(state.value(people(3)[0].num), "delivered");
    EXPECT_EQ(state.value(people(3)[1].num), "undelivered");
    EXPECT_EQ(state.value(people(3)[2].num), "sent");
    EXPECT_EQ(column("select count(*) from unmatched_reports"), QStringList{"0"});
}

// SMPP 3.4's states, and a final state that a late ENROUTE does not undo.
TEST_F(CliSmpp, EveryStateOfAReceipt)
{
    struct Case {
        QStringList stats;  // in the order the centre sends them
        const char* state;
    } cases[] = {
        {{"DELIVRD"}, "delivered"},     {{"EXPIRED"}, "expired"},     {{"UNDELIV"}, "undelivered"},
        {{"REJECTD"}, "undelivered"},   {{"DELETED"}, "undelivered"}, {{"ACCEPTD"}, "accepted"},
        {{"UNKNOWN"}, "unknown"},       {{"ENROUTE"}, "pending"},     {{"DELIVRD", "ENROUTE"}, "delivered"},
        {{"ENROUTE", "UNDELIV"}, "undelivered"},
    };
    const int n = int(std::size(cases));
    addGroup(n);
    const CliRun r = send({"--report", "--group", "g", "hi"});
    ASSERT_EQ(r.out.count("\tsent\n"), n) << r.err.toStdString();
    QProcess receive;
    startReceive(receive, {"--for", "3"});
    ASSERT_TRUE(waitUntil([&] { return centre.openConnections() == 1; }, 10000));
    const QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), n);
    int sent = 0;
    for (int i = 0; i < n; ++i)
        for (const QString& stat : cases[i].stats) {
            centre.sendReceipt(submits[i].messageId, submits[i].destination, stat, (i + sent) % 2 == 0);
            ++sent;
            // One after the other, as a centre sends a message's receipts.
            ASSERT_TRUE(waitUntil([&] { return centre.answeredReceipts().size() == sent; }, 10000));
        }
    ASSERT_TRUE(receive.waitForFinished(20000));
    const QMap<QString, QString> state = states();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(state.value(people(n)[i].num), cases[i].state) << cases[i].stats.join(',').toStdString();
    EXPECT_EQ(deliverLines().size(), sent);
    EXPECT_TRUE(deliverLines().filter(QStringLiteral("پذیرفته شد")).size() == 1);
}

// Nothing the centre saw answered is lost: receive killed with -9 while
// receipts stream in, and everything answered is in the table and the file;
// the next run takes the rest (offered again), each stored.
TEST_F(CliSmpp, KillNineOfReceiveLosesNothingAnswered)
{
    constexpr int kReceipts = 3000;
    {
        pf.store->open();
        varkul::RecipientTable& table = pf.store->recipients();
        const qint64 sendId = *table.startSend(QStringLiteral("1"), QStringLiteral("2026-12-17 10:00:00"));
        for (int i = 0; i < kReceipts; ++i) {
            varkul::RecipientResult rr;
            rr.number = QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0'));
            rr.state = varkul::recipients::kSent;
            rr.references = {QStringLiteral("K%1").arg(i)};
            rr.parts = 1;
            rr.time = QStringLiteral("2026-12-17 10:00:00");
            table.add(sendId, rr);
        }
        ASSERT_TRUE(table.flush());
        pf.store->close();
    }
    centre.setDeliverWindow(50);
    centre.sendReceipts(QStringLiteral("K"), kReceipts, QStringLiteral("989120000000"));
    QProcess receive;
    startReceive(receive);
    ASSERT_TRUE(waitUntil([&] { return centre.answeredReceipts().size() >= 300; }, 30000));
    ::kill(pid_t(receive.processId()), SIGKILL);
    receive.waitForFinished(10000);
    const QStringList answered = centre.answeredReceipts();
    ASSERT_LT(answered.size(), kReceipts) << "the kill came too late to show anything";
    QStringList refs = column("select p.ref from recipient_parts p join recipients r on r.id = p.recipient "
                              "where r.state = 'delivered'");
    for (const QString& id : answered)
        ASSERT_TRUE(refs.contains(id)) << id.toStdString();
    EXPECT_GE(deliverLines().size(), answered.size());

    startReceive(receive);
    ASSERT_TRUE(waitUntil([&] { return centre.deliversWaiting() == 0; }, 60000));
    receive.terminate();
    ASSERT_TRUE(receive.waitForFinished(20000));
    EXPECT_EQ(receive.exitCode(), 0) << receive.readAllStandardError().toStdString();
    EXPECT_EQ(column("select count(*) from recipients where state = 'delivered'"), QStringList{QString::number(kReceipts)});
    EXPECT_GE(deliverLines().size(), kReceipts);
}

// With thousands of receipts waiting, --for and SIGTERM end receive within
// seconds, and what it answered is stored.
TEST_F(CliSmpp, ForAndSigtermEndReceiveWithAFullQueue)
{
    for (const bool term : {false, true}) {
        SCOPED_TRACE(term ? "SIGTERM" : "--for 2");
        centre.sendReceipts(QString::fromLatin1(term ? "T" : "F"), 20000, QStringLiteral("989120000000"));
        const int before = int(centre.answeredReceipts().size());
        QProcess receive;
        startReceive(receive, term ? QStringList{} : QStringList{"--for", "2"});
        ASSERT_TRUE(waitUntil([&] { return centre.answeredReceipts().size() > before + 100; }, 30000));
        if (term)
            receive.terminate();
        // Ten seconds is far more than it needs; a run that keeps going past the queue fails here.
        ASSERT_TRUE(receive.waitForFinished(10000));
        EXPECT_EQ(receive.exitStatus(), QProcess::NormalExit);
        // Everything answered is stored (a receipt stored whose answer the
        // closing line lost is offered again: stored twice, never lost).
        const QStringList stored = column("select ref from unmatched_reports");
        const QSet<QString> storedSet(stored.begin(), stored.end());
        for (const QString& id : centre.answeredReceipts())
            ASSERT_TRUE(storedSet.contains(id)) << id.toStdString();
        centre.dropConnections();
    }
}

// Answers to submits that do not hold together: the connection ends with the
// fault named, the messages under way are of unknown fate (listed, never sent
// twice), and the program ends.
TEST_F(CliSmpp, MalformedAnswersEndTheConnectionAndNothingGoesTwice)
{
    struct Case {
        smppsim::Malformed kind;
        const char* named;
    } cases[] = {
        {smppsim::Malformed::UnterminatedId, "without its closing NUL"},
        {smppsim::Malformed::HugeId, "longer than 64 octets"},
        {smppsim::Malformed::HugeLength, "command_length 2147483647"},
    };
    addGroup(4);
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        centre.setMalformedAnswers(c.kind);
        QProcess p;
        p.start(QStringLiteral(VARKUL_CLI), QStringList{"send", "--folder", pf.dir.path(), "--retries", "1", "--interval",
                                                        "0", "--timeout", "5"}
                                                + connection("?window=2") + QStringList{"--group", "g", "hi"});
        ASSERT_TRUE(p.waitForFinished(60000)) << "the send never ended";
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.named))) << err.toStdString();
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_GE(out.count("\tunknown\n"), 1) << out.toStdString();
        QMap<QString, int> times;
        const QList<smppsim::Submit> submits = centre.submits();
        for (qsizetype i = before; i < submits.size(); ++i)
            ++times[submits[i].destination];
        for (auto it = times.begin(); it != times.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        before = int(submits.size());
        const QStringList reasons = column("select reason from recipients where state = 'unknown' and send = "
                                           "(select max(id) from sends)");
        ASSERT_FALSE(reasons.isEmpty());
        EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("پاسخی نیامد"))) << reasons[0].toStdString();
    }
}

// The small things: window 1 is not paced by the modem interval, a password
// in the parameter is never shown, a refused bind names its status, and the
// concatenation reference goes on from one run to the next.
TEST_F(CliSmpp, WindowOnePasswordInTheParameterRefusedBindAndTheReference)
{
    addGroup(3);
    CliRun r = run(QStringList{"send", "--folder", pf.dir.path(), "--retries", "0", "--interval", "5", "--timeout", "5"}
                   + connection("?window=1") + QStringList{"--group", "g", "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), 3);
    EXPECT_LT(submits[2].at - submits[0].at, 4000);

    const QString withPassword = QStringLiteral("smpp://varkul:S3cr3tPw@127.0.0.1:%1").arg(centre.port());
    r = run({"send", "--folder", pf.dir.path(), "--port", withPassword, "--number", "0912", "x"});
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.contains("S3cr3tPw")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("varkul:***@")) << r.err.toStdString();

    centre.setBindStatus(0x0D);  // ESME_RBINDFAIL: the client tries again, and says why it could not bind
    r = run(QStringList{"modem", "info"} + connection());
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("ESME_RBINDFAIL")) << r.err.toStdString();
    centre.setBindStatus(0);

    const QString longText(200, QLatin1Char('a'));
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(send({"--number", "09120000001", longText}).code, 0);
    submits = centre.submits();
    ASSERT_GE(submits.size(), 4);
    const QByteArray first = submits[submits.size() - 4].shortMessage.left(6);
    const QByteArray second = submits[submits.size() - 2].shortMessage.left(6);
    ASSERT_EQ(first.left(3), QByteArray("\x05\x00\x03", 3));
    EXPECT_NE(first[3], second[3]) << "two runs gave the same concatenation reference";
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
