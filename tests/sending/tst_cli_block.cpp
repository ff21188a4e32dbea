// varkul-cli block and the block list in varkul-cli send, as processes on a
// program folder of real SQLite files: add, list, remove, import and export;
// a group send through a modem and through an SMS centre skipping a blocked
// member; a one-number send refused unless --force.
#include "CliRun.h"
#include "SendFixture.h"
#include "SmppSim.h"

#include "BlockList.h"

#include <QProcess>
#include <QRegularExpression>

using namespace sendtest;

namespace {

// Set by main before any test runs. Each CLI process gets its path as VARKUL_PORTS_DIR, and a
// simulated modem linked there as "com1" answers the port "COM1, 115200".
QTemporaryDir* g_ports = nullptr;

// Starts varkul-cli with exactly these arguments plus the ports directory in its environment, and
// waits up to 60000 ms for it to end.
CliRun run(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARKUL_PORTS_DIR", g_ports->path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VARKUL_CLI), args);
    return finished(p, 60000);
}

class CliBlock : public ::testing::Test {
protected:
    // pf.store is closed for the whole test and reopened only briefly by addGroup, so the fixture
    // never holds the files while a CLI process works on them.
    void SetUp() override { pf.store->close(); }  // the CLI works on the files

    CliRun block(const QStringList& args) { return run(QStringList{"block", "--folder", pf.dir.path()} + args); }
    // Reduces each "list" line to "number|how added" by dropping the date field. For example
    // "09121111111\t<date>\thand" becomes "09121111111|hand", so the expectations do not depend on
    // the clock.
    QStringList listed()
    {
        QStringList out;
        for (const QString& line : block({"list"}).out.split(u'\n', Qt::SkipEmptyParts))
            out << line.section(u'\t', 0, 0) + u'|' + line.section(u'\t', 2);
        return out;
    }
    void addGroup(const QString& name, const QList<Person>& members)
    {
        pf.store->open();
        pf.addGroup(name, members);
        pf.store->close();
    }

    ProgramFolder pf;
};

}  // namespace

TEST_F(CliBlock, AddListRemoveImportExport)
{
    // "+989121111111" and "00989121111111" are one number in two forms, so the second counts as
    // already listed. That gives 2 added (that number and 09352222222) and 1 on the list already.
    CliRun r = block({"add", "+989121111111", "00989121111111", "09352222222", "12"});
    EXPECT_EQ(r.code, 1);  // "12" is no phone number; the others are added all the same
    EXPECT_TRUE(r.err.contains("12 is not a phone number")) << r.err.toStdString();
    EXPECT_EQ(r.out, "2 added, 1 on the list already\n");
    // Both numbers are stored and listed in the 09… form, whatever form they were typed in.
    EXPECT_EQ(listed(), QStringList({"09121111111|hand", "09352222222|hand"}));
    const QString line = block({"list"}).out.split(u'\n').first();
    EXPECT_TRUE(QRegularExpression("^09121111111\\t[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}\\thand$")
                    .match(line)
                    .hasMatch())
        << line.toStdString();

    // A sheet's number column (a header row, a number that lost its 0, Persian digits).
    const QString csv = pf.file("in.csv");
    // The header row is not counted. 9123333333 becomes 09123333333 and is added, the
    // Persian-digit 09121111111 is already listed, and "خالی" counts as a row without a number.
    varkul::TextFile::write(csv, QStringLiteral("نام,شماره همراه\r\nعلی,9123333333\r\nرضا,۰۹۱۲۱۱۱۱۱۱۱\r\nبی نام,خالی\r\n"));
    r = block({"import", csv});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1 added, 1 on the list already, 1 rows without a number\n");

    const QString exported = pf.file("out.csv");
    r = block({"export", exported});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "3 numbers exported to " + exported + "\n");
    QString text;
    ASSERT_EQ(varkul::TextFile::read(exported, text), varkul::TextFile::Status::Ok);
    EXPECT_TRUE(text.startsWith(QStringLiteral("شماره همراه,تاریخ افزودن,نحوه افزودن,متن پاسخ\r\n09121111111,")))
        << text.toStdString();

    // Removal also accepts another form of a listed number. An unknown number only earns a note on
    // stderr; the exit status stays 0.
    r = block({"remove", "+989121111111", "09999999999"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1 removed\n");
    EXPECT_TRUE(r.err.contains("09999999999 is not on the list"));
    EXPECT_EQ(listed(), QStringList({"09352222222|hand", "09123333333|import"}));

    // The export reads back in: nothing new.
    r = block({"import", exported});
    // The export still holds 09121111111, which was removed since, so it comes back as 1 added;
    // the other two are on the list already.
    EXPECT_EQ(r.out, "1 added, 2 on the list already, 0 rows without a number\n");

    // An unknown subcommand, add without numbers, and list with an extra argument are usage
    // errors: exit 2.
    EXPECT_EQ(block({"frobnicate"}).code, 2);
    EXPECT_EQ(block({"add"}).code, 2);
    EXPECT_EQ(block({"list", "x"}).code, 2);
}

TEST_F(CliBlock, SendSkipsBlockedMembersThroughAModemAndACentre)
{
    modemsim::ModemSim sim;
    ASSERT_TRUE(sim.linkAs(g_ports->path().toStdString(), "com1"));
    addGroup("g", people(3));
    // The number is blocked in its +98 form; the group member is stored as 09120000002.
    ASSERT_EQ(block({"add", "+989120000002"}).code, 0);
    const QStringList modem{"--port", "COM1, 115200", "--engine", "native", "--retries", "0", "--interval", "0",
                            "--timeout", "5"};
    CliRun r = run(QStringList{"send", "--folder", pf.dir.path()} + modem + QStringList{"--group", "g", "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // A skipped member still gets a line with state "blocked", in member order, and the exit stays
    // 0.
    EXPECT_EQ(r.out, "09120000001\tsent\n09120000002\tblocked\n09120000003\tsent\n");
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 ") + varkul::sending::msg::kBlockedSkipped)) << r.err.toStdString();
    ASSERT_EQ(sim.sent().size(), 2u);

    // One number: refused unless --force.
    r = run(QStringList{"send", "--folder", pf.dir.path()} + modem + QStringList{"--number", "09120000002", "hi"});
    // Without --force the one-number send exits 1 and the modem count stays at 2. With --force it
    // goes out and the count becomes 3.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("is on the block list")) << r.err.toStdString();
    EXPECT_EQ(sim.sent().size(), 2u);
    r = run(QStringList{"send", "--folder", pf.dir.path()} + modem
            + QStringList{"--number", "09120000002", "--force", "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sim.sent().size(), 3u);

    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    const QString passwordFile = pf.file("smpp.pw");
    varkul::TextFile::write(passwordFile, "Pw7#xq\n");
    // The same group through the SMS centre: --port takes the centre's parameter with a window of
    // 5 and no --engine is given. The centre must then receive only members 1 and 3.
    r = run(QStringList{"send", "--folder", pf.dir.path(), "--port", centre.parameter("?window=5"), "--password-file",
                        passwordFile, "--retries", "0", "--interval", "0", "--timeout", "5", "--group", "g", "hi"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count("\tsent\n"), 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("09120000002\tblocked\n"));
    QStringList numbers;
    for (const smppsim::Submit& s : centre.submits())
        numbers << s.destination;
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"09120000001", "09120000003"}));

    // varkul-cli report: blocked recipients are no reason for a non-zero exit.
    r = run({"report", "--folder", pf.dir.path()});
    EXPECT_TRUE(r.out.contains("09120000002\tblocked")) << r.out.toStdString();
}

int main(int argc, char** argv)
{
    // The QCoreApplication is built first, and the ports directory lives until RUN_ALL_TESTS
    // returns, so g_ports stays valid for every test.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    return RUN_ALL_TESTS();
}
