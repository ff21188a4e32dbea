// varkul-cli modem against the simulated modem: output lines and exit codes.
#include "CliRun.h"
#include "ModemSim.h"
#include "Schema.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// These point at directories that live in main's frame for the whole run. g_ports reaches the
// program as VARKUL_PORTS_DIR; the links that linkAs makes there give names such as COM2 their
// meaning.
QTemporaryDir* g_ports = nullptr;
QTemporaryDir* g_folder = nullptr;  // the program folder `send` logs in

// "--folder" and the program folder, for `send`.
QStringList inFolder()
{
    return {QStringLiteral("--folder"), g_folder->path()};
}

// Starts varkul-cli with args as they are, without waiting for it.
void startRaw(QProcess& p, const QStringList& args)
{
    // The child inherits the current environment with VARKUL_PORTS_DIR added, so port names
    // resolve inside the test's temporary directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARKUL_PORTS_DIR"), g_ports->path());
    p.setProcessEnvironment(env);
    // VARKUL_CLI is a string-literal macro naming the program to run.
    p.start(QStringLiteral(VARKUL_CLI), args);
}

// Starts varkul-cli modem ARGS without waiting for it.
void startCli(QProcess& p, const QStringList& args)
{
    startRaw(p, QStringList{QStringLiteral("modem")} + args);
}

// Runs varkul-cli with args as they are; cli() below puts "modem" first.
CliRun run(const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    startRaw(p, args);
    // finished(p, timeoutMs) yields the CliRun whose code, out and err the tests read.
    return finished(p, timeoutMs);
}

CliRun cli(const QStringList& args, int timeoutMs = 30000)
{
    return run(QStringList{QStringLiteral("modem")} + args, timeoutMs);
}

}  // namespace

TEST(CliModem, UsageErrorsExitTwoAndSayWhy)
{
    // Every one is refused before any device is opened (COM1 is no modem here).
    const struct {
        QStringList args;
        const char* why;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"send", "0912"}, "send takes 2 argument(s)"},
        {{"--validity", "7", "info"}, "--validity takes 1 to 6"},
        {{"--mode", "parallel", "info"}, "--mode takes"},
        {{"listen", "soon"}, "listen takes seconds"},
        {{"--wait", "3", "info"}, "--wait belongs to dial"},
        {{"--engine", "kannel", "info"}, "--engine takes gammu or native"},
        {{"--port"}, "--port"},
        {{"--frobnicate", "info"}, "frobnicate"},
        {{"send", "0912,,0913", "x"}, "none of them empty"},
        {{"send", "0912,", "x"}, "none of them empty"},
        // Malformed numbers and times.
        {{"send", "abc", "x"}, "not a phone number: \"abc\""},
        {{"send", "0912,+", "x"}, "not a phone number: \"+\""},
        {{"set-smsc", "centre"}, "not a phone number: \"centre\""},
        {{"set-time", "yesterday"}, "not a time in the form yyyy-MM-dd HH:mm:ss"},
        {{"set-time", "2024-13-01 10:00:00"}, "not a time"},
        {{"set-time", "2024-01-01"}, "not a time"},
    };
    // Each row must exit 2, print the modem usage and a "varkul-cli modem: " line naming the
    // reason on stderr, and write nothing to stdout. The list rows show that empty items are
    // refused and that each item must be a number, so a lone "+" fails.
    for (const auto& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: varkul-cli modem")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("varkul-cli modem: ")) && r.err.contains(QString::fromUtf8(c.why)))
            << c.why << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST(Cli, HelpAndVersionGoToStdoutWithStatusZero)
{
    // out is matched as a prefix of stdout and err as a substring of stderr.
    const struct {
        QStringList args;
        int code;
        const char* out;  // expected start of stdout; empty: nothing
        const char* err;  // expected in stderr; empty: nothing
    } cases[] = {
        {{"--help"}, 0, "usage: varkul-cli ", ""},
        {{"-h"}, 0, "usage: varkul-cli ", ""},
        {{"--version"}, 0, "varkul-cli 6.0\n", ""},
        {{"modem", "--help"}, 0, "usage: varkul-cli modem", ""},
        {{"modem", "info", "--help"}, 0, "usage: varkul-cli modem", ""},
        {{}, 2, "", "usage: varkul-cli "},
        {{"frobnicate"}, 2, "", "unknown command frobnicate"},
        {{"--frobnicate"}, 2, "", "frobnicate"},
        {{"date", "2011-10-23"}, 0, "1390/08/01\n", ""},
        {{"date", "2011-10-32"}, 2, "", "not a date"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, c.code) << what;
        // Only the first character is tested, so an empty literal means stdout must be empty.
        if (*c.out)
            EXPECT_TRUE(r.out.startsWith(QString::fromUtf8(c.out))) << what << "\n" << r.out.toStdString();
        else
            EXPECT_TRUE(r.out.isEmpty()) << what << "\n" << r.out.toStdString();
        if (*c.err)
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << what << "\n" << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.isEmpty()) << what << "\n" << r.err.toStdString();
    }
}

TEST(CliModem, CodingNeedsNoDevice)
{
    // The second field matches one message's capacity for the coding: 70 for UCS2 and, with
    // concatenation off, 160 for GSM 7-bit, so 161 "a" need 2.
    CliRun r = cli({"coding", QStringLiteral("سلام")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1,70,UCS2\n");
    r = cli({"--no-concat", "coding", QString(161, QLatin1Char('a'))});
    EXPECT_EQ(r.out, "2,160,GSM\n");
}

TEST(CliModem, DeviceCommands)
{
    modemsim::ModemSim sim;
    // The link is named com2 while the argument says COM2, so the port lookup is expected to
    // ignore letter case.
    sim.linkAs(g_ports->path().toStdString(), "com2");
    const QStringList port{"--port", "COM2, 115200"};

    CliRun r = cli(port + QStringList{"info"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // info prints ten "label: value" lines, in this fixed order.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    const QStringList labels{"manufacturer: ", "model: ", "imei: ", "network: ", "battery: ",
                             "reception: ", "firmware: ", "hardware: ", "time: ", "smsc: "};
    ASSERT_EQ(lines.size(), labels.size()) << r.out.toStdString();
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(labels[i])) << lines[i].toStdString();
    EXPECT_EQ(lines[0], "manufacturer: Simcom");
    EXPECT_EQ(lines[9], "smsc: +989350001500");

    // --flash and --validity 3 must arrive as class 0 and validity 0xA7, the same as through the
    // control in the engine tests.
    r = cli(port + inFolder() + QStringList{"--flash", "--validity", "3", "send", "+989121234567", "hello"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "sent\n");
    ASSERT_EQ(sim.sent().size(), 1u);
    EXPECT_EQ(sim.sent()[0].messageClass, 0);
    EXPECT_EQ(sim.sent()[0].validity, 0xA7);

    // While this fault stands, the send is refused: exit status 1 with "failed" on stdout. The
    // faults are cleared before the next command.
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, -1, true));
    r = cli(port + inFolder() + QStringList{"send", "+989121234567", "refused"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "failed\n");
    sim.clearFaults();

    sim.storeSms("+989120000001", "line one\tand a tab", true);
    r = cli(port + QStringList{"read"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // read prints seven tab-separated fields. A tab inside the text comes out as backslash and t,
    // so the count stays seven.
    const QStringList fields = r.out.trimmed().split('\t');
    ASSERT_EQ(fields.size(), 7) << r.out.toStdString();
    EXPECT_EQ(fields[1], "Read");
    EXPECT_EQ(fields[4], "+989120000001");
    EXPECT_EQ(fields[6], "line one\\tand a tab");

    sim.setUssdReply("Credit: 5000");
    // --wait 2 keeps dial open long enough for the USSD reply, which is printed as "ussd", a tab
    // and the text.
    r = cli(port + QStringList{"dial", "*140#", "--wait", "2"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ussd\tCredit: 5000\n")) << r.out.toStdString();

    // Numbers with Persian digits, blanks and dashes are cleaned up as member numbers are.
    r = cli(port + QStringList{"set-smsc", QStringLiteral("+۹۸ ۹۳۵-۰۰۰-۰۰۰۰")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sim.smsc(), "+989350000000");
    r = cli(port + inFolder() + QStringList{"send", QStringLiteral("۰۹۱۲ ۱۲۳ ٤٥٦٧"), "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "sent\n");
    ASSERT_FALSE(sim.sent().empty());
    // The mixed Persian and Arabic-Indic digits and the blanks reduce to plain "09121234567".
    EXPECT_EQ(sim.sent().back().number, "09121234567");

    // A refusal of the device says why, exit status 1.
    sim.addFault(modemsim::makeFault("AT+CSCA=", modemsim::FaultKind::Error));
    r = cli(port + QStringList{"set-smsc", "+989350000001"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("the device refused the message centre number")) << r.err.toStdString();
    sim.clearFaults();

    // No link exists for com9 in the ports directory, so connecting fails with status 1.
    r = cli({"--port", "COM9, 9600", "info"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("cannot connect")) << r.err.toStdString();
}

TEST(CliModem, SendsToAListOfNumbersOverOneConnection)
{
    modemsim::ModemSim sim;
    sim.linkAs(g_ports->path().toStdString(), "com4");
    // The modem refuses the second message and its second attempt only (the
    // second rule is looked at from the third message on).
    modemsim::Fault refuse = modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, 1, true);
    refuse.every = 2;
    refuse.seen = 1;
    sim.addFault(refuse);
    sim.addFault(refuse);
    // The list has a blank after one comma; each number is printed trimmed with its own result.
    // One failure is enough to make the exit status 1.
    const CliRun r = cli(inFolder() + QStringList{"--port", "COM4, 115200", "--engine", "native", "send",
                                                  "+989121000001, 09121000002,+989121000003", QStringLiteral("سلام")});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, "+989121000001\tsent\n09121000002\tfailed\n+989121000003\tsent\n");
    const auto sent = sim.sent();
    // Only the first and third messages went out; the second failed on both of its attempts.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].number, "+989121000003");
    // AT+CMGF=0 is counted as the mark of a connection, so exactly one means the whole list went
    // over a single connection.
    int connects = 0;
    for (const auto& c : sim.commands())
        connects += c == "AT+CMGF=0";
    EXPECT_EQ(connects, 1);
}

TEST(CliModem, ListenPrintsEvents)
{
    modemsim::ModemSim sim;
    sim.linkAs(g_ports->path().toStdString(), "com3");
    QProcess p;
    startCli(p, {"--port", "COM3, 115200", "listen", "6"});
    // Wait until the control has switched on message routing, then send traffic.
    ASSERT_TRUE(sim.waitFor([&] { return sim.cnmi() != "0,0,0,0,0"; }, 15000));
    QThread::msleep(300);
    sim.deliverSms("+989351112233", QStringLiteral("سلام"));
    sim.deliverReport(7, "+989121234567", 0);
    sim.ring("+989125556677");
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0);
    // Each event is one tab-separated line: sms with number, text and a trailing empty field;
    // report with the number and further fields; call with the number.
    EXPECT_TRUE(out.contains(QStringLiteral("sms\t+989351112233\tسلام\t\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("report\t+989121234567\t"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\t1\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("call\t+989125556677\n"))) << out.toStdString();
}

// USSD answers of different modems, pushed 1.5 s apart while listen runs: every
// one is printed, in order, alike on both engines (the last a coding-17 answer).
TEST(CliModem, ListenPrintsEveryUssdAnswerAsModemsSendThem)
{
    const QString persian = QStringLiteral("موجودی شما ۵۰۰۰ ریال است");
    QByteArray ucs2;
    // Builds big-endian UCS2 bytes, high byte first, for each UTF-16 unit, then hex-encodes them
    // in upper case as the answer lines carry them.
    for (QChar c : persian)
        ucs2 += char(c.unicode() >> 8), ucs2 += char(c.unicode() & 0xFF);
    const std::string ucs2Hex = ucs2.toHex().toUpper().toStdString();
    // The rows mix coding schemes 15, 72 and 17 with lines that carry none, each paired with the
    // text listen must print.
    const struct {
        std::string line;
        QString text;
    } answers[] = {
        {"+CUSD: 0,\"4379999CA6EB4035180C0692A6C3EC39\",15", QStringLiteral("Credit: 5000 Rials")},
        {"+CUSD: 0,\"" + ucs2Hex + "\",72", persian},
        {"+CUSD: 2,\"" + ucs2Hex + "\"", persian},  // UCS2 without a data coding scheme
        {"+CUSD: 1,\"Bitte w{hlen Sie 1\",15", QStringLiteral("Bitte wählen Sie 1")},
        {"+CUSD: 2,\"Session ended\",15", QStringLiteral("Session ended")},
        {"+CUSD: 0,\"12345678\",15", QStringLiteral("12345678")},
        {"+CUSD: 0,\"0627064406310635064A062F\"", QStringLiteral("الرصيد")},  // Arabic, no coding scheme
        {"+CUSD: 0,\"666100420061006C0645\",17", QStringLiteral("Balم")},
    };
    // Both engines run one after the other, each against a fresh simulator under the same link
    // name com6.
    for (const char* engine : {"native", "gammu"}) {
        SCOPED_TRACE(engine);
        modemsim::ModemSim sim;
        sim.linkAs(g_ports->path().toStdString(), "com6");
        QProcess p;
        startCli(p, {"--engine", engine, "--port", "COM6, 115200", "listen", "16"});
        // Connected: the session reads the device's message centre last.
        ASSERT_TRUE(sim.waitFor([&] {
            // rfind with position 0 is a prefix test: any command starting with AT+CSCA? counts.
            for (const std::string& c : sim.commands())
                if (c.rfind("AT+CSCA?", 0) == 0)
                    return true;
            return false;
        }, 20000));
        for (const auto& a : answers) {
            sim.sendUnsolicited(a.line);
            QThread::msleep(1500);
        }
        // listen runs 16 seconds; eight answers 1.5 s apart take about 12 s, so all of them arrive
        // before it ends.
        ASSERT_TRUE(p.waitForFinished(40000));
        EXPECT_EQ(p.exitCode(), 0);
        QStringList got = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QStringList expected;
        for (const auto& a : answers)
            expected << QStringLiteral("ussd\t") + a.text;
        // The output is compared as one joined string, so a failure shows every line in order.
        EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    }
}

TEST(CliModem, ListenEndsWhenTheLineIsLost)
{
    for (const char* engine : {"native", "gammu"}) {
        SCOPED_TRACE(engine);
        modemsim::ModemSim sim;
        sim.linkAs(g_ports->path().toStdString(), "com5");
        QProcess p;
        startCli(p, {"--engine", engine, "--port", "COM5, 115200", "listen", "60"});
        ASSERT_TRUE(sim.waitFor([&] { return sim.cnmi() != "0,0,0,0,0"; }, 15000));
        QThread::msleep(500);
        sim.hangup();
        // Ending within 10 s shows that listen stopped on its own, long before its 60 seconds ran
        // out.
        EXPECT_TRUE(p.waitForFinished(10000)) << "listen went on after the line was lost: "
                                               << QString::fromUtf8(p.readAllStandardError()).toStdString();
        // The kill stops a process that did not end before its exit code is read and before the
        // next engine's run starts.
        p.kill();
        p.waitForFinished();
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("the line to the device was lost"))) << err.toStdString();
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Both temporary directories live until RUN_ALL_TESTS returns, which is why the globals may
    // point at them.
    QTemporaryDir ports;
    g_ports = &ports;
    QTemporaryDir folder;
    g_folder = &folder;
    QStringList log;
    QString error;
    // The databases are built from the schema file in the program folder before any test. If that
    // fails, the run ends with status 1 and no test runs.
    if (!varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), folder.path(), &log, &error)) {
        std::fprintf(stderr, "databases: %s\n", qPrintable(error));
        return 1;
    }
    return RUN_ALL_TESTS();
}
