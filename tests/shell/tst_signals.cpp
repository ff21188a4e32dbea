// The real program, started in a private copy of the program folder, ends
// through its orderly close with status 0 on SIGTERM and SIGINT.
#include "StagedProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Outcome {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString output;
};

Outcome runAndSignal(const QString& folder, int signal, int afterMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(folder + QStringLiteral("/varkul"), {});
    Outcome r;
    if (!p.waitForStarted(10000))
        return r;
    // The lock file appears once the signal handlers are in place.
    for (int i = 0; i < 200 && !QFile::exists(folder + QStringLiteral("/varkul.lock")); ++i)
        QThread::msleep(50);
    QThread::msleep(afterMs);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    r.finished = p.waitForFinished(20000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.status = p.exitStatus();
    r.code = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

TEST(Signals, TermAndIntEndTheProgramThroughTheOrderlyCloseWithStatusZero)
{
    struct Case {
        const char* what;
        bool databases;
        int signal;
        int afterMs;
    };
    const Case cases[] = {
        {"SIGTERM after the first showing", true, SIGTERM, 3200},
        {"SIGINT during the splash", true, SIGINT, 500},
        {"SIGTERM while the missing-database message waits", false, SIGTERM, 500},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(copyProgram(dir.path(), c.databases)) << c.what;
        const Outcome r = runAndSignal(dir.path(), c.signal, c.afterMs);
        EXPECT_TRUE(r.finished) << c.what;
        EXPECT_EQ(r.status, QProcess::NormalExit) << c.what << "\n" << r.output.toStdString();
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.output.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("varkul.lock")))) << c.what;
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("varks.dll"))), c.databases) << c.what;
    }
}

TEST(Startup, WithoutADesktopTheProgramSaysSoAndEndsWithStatusOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(copyProgram(dir.path(), true));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(dir.filePath(QStringLiteral("varkul")), {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("needs a desktop")) && err.contains(QStringLiteral("varkul-cli"))
                && err.contains(QStringLiteral("میز کار")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("varkul.lock"))));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
