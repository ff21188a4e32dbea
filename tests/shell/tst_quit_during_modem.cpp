// The real program, started in a private copy of the program folder, ends
// with status 0 within the modem's time when SIGTERM comes while it waits for
// a modem that never answers: during a connect and during a port search.
#include "ModemSim.h"

#include "StagedProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

TEST(QuitDuringModemWork, SigtermEndsTheProgramWithinTheModemTime)
{
    struct Case {
        const char* what;
        const char* connectAtStart;
        int silentPorts;  // COM1.. each a modem that never answers
    } cases[] = {
        {"connect to a silent port", "COM1, 9600", 1},
        {"port search over silent ports", "search", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir program, ports;
        ASSERT_TRUE(copyProgram(program.path(), true));
        std::vector<std::unique_ptr<modemsim::ModemSim>> silent;
        for (int n = 1; n <= c.silentPorts; ++n) {
            silent.push_back(std::make_unique<modemsim::ModemSim>());
            silent.back()->addFault(modemsim::makeFault("AT", modemsim::FaultKind::NoAnswer));
            silent.back()->linkAs(ports.path().toStdString(), "com" + std::to_string(n));
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VARKUL_PORTS_DIR"), ports.path());
        env.insert(QStringLiteral("VARKUL_ENGINE"), QStringLiteral("native"));
        env.insert(QStringLiteral("VARKUL_CONNECT_AT_START"), QString::fromLatin1(c.connectAtStart));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program.filePath(QStringLiteral("varkul")), {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // The program talks to the first silent modem: the connect is under way.
        ASSERT_TRUE(silent.front()->waitFor([&] { return !silent.front()->commands().empty(); }, 20000))
            << QString::fromLocal8Bit(p.readAll()).toStdString();
        QThread::msleep(300);
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        const bool finished = p.waitForFinished(20000);
        const qint64 ms = t.elapsed();
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        const std::string output = QString::fromLocal8Bit(p.readAll()).toStdString();
        ASSERT_TRUE(finished) << output;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(p.exitCode(), 0) << output;
        // One probe of a silent modem takes about two seconds.
        EXPECT_LT(ms, 5000) << output;
        EXPECT_FALSE(QFile::exists(program.filePath(QStringLiteral("varkul.lock"))));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
