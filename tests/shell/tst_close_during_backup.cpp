// The window's close (its close button, a logout, SIGTERM) while the backup page
// copies, for a backup and for a restore: the window stays, the page says it closes after the copy, the copy ends
// whole and the program ends then, without boxes nobody would answer. The real
// windows on real SQLite files.
#include "Backup.h"
#include "BackupPage.h"
#include "MainWindow.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "ShownWindows.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Reads the whole file; a missing or unreadable file gives an empty array, so it compares equal to
// an empty file.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The parameter false runs a backup and true runs a restore; the instantiation below names the two
// cases.
class CloseDuringCopy : public ::testing::TestWithParam<bool> {};

TEST_P(CloseDuringCopy, TheWindowWaitsForTheCopyAndSaysSo)
{
    using namespace varkul::backup;
    const bool restore = GetParam();
    QTemporaryDir dir, media;
    // The program folder is given with a trailing slash.
    varkul::setProgramFolder(dir.path() + QLatin1Char('/'));
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
        << error.toStdString();
    // A marker file containing "1" is written under kMarkerSource before any copy starts.
    QFile marker(dir.filePath(kMarkerSource));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly) && marker.write("1") == 1);
    marker.close();
    const QString live = dir.filePath(QStringLiteral("varks.dll"));
    // A restore needs a backup on the media first, so one is made before the windows exist.
    if (restore)
        ASSERT_TRUE(makeBackup(dir.path(), media.path(), QStringLiteral("1389/02/01")).ok);
    // These are the backup's bytes before the window runs; for a plain backup no file exists yet,
    // so they are empty.
    const QByteArray backedUp = bytes(backupFolderFor(media.path()) + kBackupFile);

    varkul::ui::BoxRecorder boxes;
    auto windows = std::make_unique<AppWindows>();
    // The helper connects the window's finished signal to exiting the event loop, so the exec
    // below returns once the program ends.
    TFormMain* m = showPastFirstShowing(*windows);
    auto* page = qobject_cast<BackupPage*>(m->page(varkul::ui::PageId::Backup));
    ASSERT_NE(page, nullptr);
    m->setCurrentPage(varkul::ui::PageId::Backup);
    // Runs the page-change handler by hand, as a real switch of page would.
    m->PageControl1Change();
    // The folder chooser is replaced so no dialog opens; it always returns the media folder.
    page->chooseFolder = [&](const QString&) { return media.path(); };
    // Boxes raised while setting up are dropped, so only boxes from the copy and the close are
    // checked.
    boxes.clear();

    // The copy is held until the window has been asked to close and has answered.
    std::atomic<bool> closeAsked{false};
    bool stayedOpen = false;
    QString saying;
    // The hook must run on a thread other than the window's, or its wait loop would block the
    // queued close from ever running.
    setCopyHook([&](const QString&) {
        QMetaObject::invokeMethod(
            m,
            [&] {
                m->close();
                // The window counts as staying open only if it has not ended, is still visible and
                // is fully opaque (alpha 255).
                stayedOpen = !m->ended() && m->isVisible() && m->alphaBlendValue() == 255;
                // Label101 is the restore's wait label and Label100 the backup's; a hidden label
                // records an empty saying.
                QLabel* wait = restore ? page->Label101 : page->Label100;
                saying = wait->isVisible() ? wait->text() : QString();
                closeAsked = true;
            },
            Qt::QueuedConnection);
        while (!closeAsked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The extra 100 ms keeps the copy running after the close request, so the program must
        // wait for it to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The click is queued with a zero delay so it runs inside the exec below, where the copy
    // hook's queued call can be served.
    QTimer::singleShot(0, page, [page, restore] { restore ? page->BitBtn46Click() : page->BitBtn45Click(); });
    QCoreApplication::exec();
    // The hook is cleared so the next parameter's run starts without it.
    setCopyHook(nullptr);

    EXPECT_TRUE(closeAsked);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(saying, restore ? kClosingAfterRestore : kClosingAfterBackup);
    EXPECT_TRUE(m->ended());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    // The windows are destroyed before the files are compared.
    windows.reset();
    const QString made = backupFolderFor(media.path());
    // A finished backup is a byte-for-byte copy of the live database, whether it came from the
    // backup or from the restore.
    EXPECT_EQ(bytes(made + kBackupFile), bytes(live));
    EXPECT_TRUE(QFile::exists(made + kDateFile));
    if (restore) {
        // After a restore, the live file holds the earlier backup, and the file it replaced is
        // kept under kReplacedSuffix.
        EXPECT_EQ(bytes(live), backedUp);
        EXPECT_TRUE(QFile::exists(live + kReplacedSuffix));
    }
    varkul::setProgramFolder(QString());
}

INSTANTIATE_TEST_SUITE_P(BackupAndRestore, CloseDuringCopy, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Restore" : "Backup"; });

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // Closing the windows in one test must not end the application; the event loop ends only
    // through the finished connection.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
