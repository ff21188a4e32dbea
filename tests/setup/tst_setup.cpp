// The setup wizard: CopyFolder and the desktop entries on real files, the
// wizard's pages through real widgets offscreen, and real installs of the
// staged package folder (with the real varkul-cli proving the engine loads).
#include "Forms.h"
#include "SetupCore.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace varkset;

namespace {

// The staged package folder comes from the build-time VARKSET_DIR; the trailing slash lets names
// be appended directly, as in kPackage + kSourceFolder + kCliName.
const QString kPackage = QStringLiteral(VARKSET_DIR "/");

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(content);
}

// Yields an empty array when the file cannot be opened, so a missing file never equals expected
// non-empty content such as "kept".
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tests compare SHA-256 digests of whole files, which proves that a copy or an untouched database
// is byte-identical.
QByteArray fileHash(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

bool runsDate(const QString& folder)
{
    return runProgram(folder + kCliName, {QStringLiteral("date")});
}

// A wizard over `setupFolder` with quick timers and its seams in `tmp`.
struct Wizard {
    // backdrop is initialised before w because it is declared first, and w reads backdrop.wizard.
    // Reordering the fields would read an unbuilt object.
    explicit Wizard(const QString& setupFolder, const QString& tmp)
        : backdrop(setupFolder), w(backdrop.wizard)
    {
        // Zero pause and a zero timer interval let the install steps run as soon as the event loop
        // turns, so QTRY_COMPARE finishes quickly.
        w->pauseMs = 0;
        w->Timer1->setInterval(0);
        w->shortcutFolders = {tmp + QStringLiteral("/Desktop"), tmp + QStringLiteral("/applications")};
        QDir().mkpath(w->shortcutFolders.desktop);
        w->defaultParents = {tmp + QStringLiteral("/missing"), tmp};
        // Restart and folder choice are replaced with recorders: restarts counts requests, and
        // chooseFolder logs its caption and returns `chosen`, where empty stands for a cancelled
        // dialog.
        w->restartSystem = [this] { ++restarts; };
        w->chooseFolder = [this](const QString& caption, const QString&) {
            captions << caption;
            return chosen;
        };
        backdrop.show();
        // A zero wait processes pending events so the shown windows are laid out before the test
        // clicks anything.
        QTest::qWait(0);
    }
    // Welcome -> Agreement -> Options.
    void toOptions()
    {
        w->BitBtn3->click();
        w->Image3Click();
        w->BitBtn1->click();
    }
    Form1 backdrop;
    Form2* w;
    QString chosen;
    QStringList captions;
    int restarts = 0;
};

} // namespace

// Names with or without dots, hidden files, dotted folders and permissions must all be copied by
// what they are. DBCRT32.DLL is stored under the name varkul at every depth.
TEST(CopyFolder, CopiesTheTreeByWhatEntriesAre)
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src/", dst = tmp.path() + "/dst/";
    writeFile(src + "a.txt", "alpha");
    writeFile(src + "README", "no dot, still a file");
    writeFile(src + "DBCRT32.DLL", "program");
    writeFile(src + ".hidden", "h");
    writeFile(src + "sub.d/inner.txt", "in a dotted folder");
    writeFile(src + "plain/x/DBCRT32.DLL", "nested program");
    writeFile(src + "ro.dat", "read-only");
    QFile::setPermissions(src + "ro.dat", QFile::ReadOwner | QFile::ReadGroup);
    QFile::setPermissions(src + "a.txt", QFile::permissions(src + "a.txt") | QFile::ExeOwner);
    QDir().mkpath(dst);

    int advances = 0;
    QStringList shown;
    CopyObserver observer;
    observer.advance = [&] { ++advances; };
    observer.showFile = [&](const QString& f) { shown << f; };
    const CopyResult result = CopyFolder(src, dst, observer);

    EXPECT_TRUE(result.failedFiles.isEmpty()) << result.failedFiles.join(", ").toStdString();
    EXPECT_TRUE(result.folderError.isEmpty());
    EXPECT_EQ(readFile(dst + "README"), "no dot, still a file");
    EXPECT_EQ(readFile(dst + "sub.d/inner.txt"), "in a dotted folder");
    EXPECT_EQ(readFile(dst + ".hidden"), "h");
    EXPECT_EQ(readFile(dst + "varkul"), "program");
    EXPECT_EQ(readFile(dst + "plain/x/varkul"), "nested program");
    EXPECT_FALSE(QFileInfo::exists(dst + "DBCRT32.DLL"));
    EXPECT_FALSE(QFileInfo::exists(dst + "plain/x/DBCRT32.DLL"));
    EXPECT_TRUE(QFileInfo(dst + "ro.dat").permissions() & QFile::WriteOwner);
    EXPECT_TRUE(QFileInfo(dst + "a.txt").permissions() & QFile::ExeOwner);
    // Seven files are in the tree, and advance runs twice per file, giving 14.
    EXPECT_EQ(advances, 2 * 7);
    // showFile reports the destination path under the source name, not the renamed varkul.
    EXPECT_TRUE(shown.contains(dst + "DBCRT32.DLL"));
    EXPECT_TRUE(shown.contains(dst + "sub.d/inner.txt"));
}

// An existing destination file is never overwritten and is reported as failed, as is a dangling
// symbolic link. failedFiles holds source paths, and other files are still copied.
TEST(CopyFolder, ReportsFailedFilesAndStopsAtAFolderItCannotMake)
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src/", dst = tmp.path() + "/dst/";
    writeFile(src + "a.txt", "new");
    writeFile(src + "b.txt", "b");
    QFile::link(tmp.path() + "/nowhere", src + "broken.lnk");
    writeFile(dst + "a.txt", "kept");

    CopyResult result = CopyFolder(src, dst);
    EXPECT_EQ(result.failedFiles, (QStringList{src + "a.txt", src + "broken.lnk"}));
    EXPECT_EQ(readFile(dst + "a.txt"), "kept");  // never overwritten
    EXPECT_EQ(readFile(dst + "b.txt"), "b");

    // A file in the way of a folder stops the copy with the system's text.
    writeFile(src + "m/inner.txt");
    writeFile(src + "z.txt");
    // A plain file named m blocks the folder m. The copy stops there with folderError naming it,
    // so z.txt, which comes after m, is never copied.
    writeFile(dst + "m", "a file");
    result = CopyFolder(src, dst);
    EXPECT_TRUE(result.folderError.contains(dst + "m")) << result.folderError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dst + "z.txt"));
}

TEST(Folders, TargetAndPreset)
{
    // targetFor appends Varkul/ with exactly one slash, whether or not the parent ends in one.
    EXPECT_EQ(targetFor("/"), "/Varkul/");
    EXPECT_EQ(targetFor("/srv/apps"), "/srv/apps/Varkul/");
    EXPECT_EQ(targetFor("/srv/apps/"), "/srv/apps/Varkul/");

    QTemporaryDir tmp;
    // defaultTarget takes the first parent that exists. If none exists, or the list is empty, the
    // result is empty, and the Folder page then waits for a browse.
    EXPECT_EQ(defaultTarget({tmp.path() + "/none", tmp.path()}), tmp.path() + "/Varkul/");
    EXPECT_EQ(defaultTarget({tmp.path() + "/none"}), QString());
    EXPECT_EQ(defaultTarget({}), QString());
    EXPECT_EQ(defaultParents().first(), QDir::homePath());
}

TEST(Shortcuts, DesktopEntriesInBothFolders)
{
    QTemporaryDir tmp;
    // The install path carries $ and % to check escaping. In Exec, $ gets backslashes and % is
    // doubled, while Path and Icon keep the raw path.
    const QString install = tmp.path() + "/My $Apps 100%/Varkul/";
    const ShortcutFolders folders{tmp.path() + "/Desktop", tmp.path() + "/share/applications"};

    // No desktop folder and no Quick Launch: those kinds are left out.
    EXPECT_EQ(CreateShortcut(install + kProgramName, Desktop, folders), QString());
    EXPECT_EQ(CreateShortcut(install + kProgramName, QuickLaunch, folders), QString());

    const QString menuEntry = CreateShortcut(install + kProgramName, StartMenu, folders);
    ASSERT_EQ(menuEntry, folders.menu + "/varkul.desktop");
    QDir().mkpath(folders.desktop);
    writeFile(folders.desktop + "/varkul.desktop", "old");
    const QString desktopEntryFile = CreateShortcut(install + kProgramName, Desktop, folders);
    ASSERT_EQ(desktopEntryFile, folders.desktop + "/varkul.desktop");
    EXPECT_TRUE(QFileInfo(desktopEntryFile).isExecutable());

    const QString text = QString::fromUtf8(readFile(desktopEntryFile));
    EXPECT_EQ(text, QString::fromUtf8(readFile(menuEntry)));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"" + tmp.path() + "/My \\\\$Apps 100%%/Varkul/varkul\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + install + "\n"));
    EXPECT_TRUE(text.contains("\nIcon=" + install + "varkul.svg\n"));
    // A line break in a folder name cannot add keys of its own.
    EXPECT_FALSE(desktopEntry("/tmp/a\nExec=evil/varkul").contains("\nExec=evil"));
}

// This walks Welcome, Agreement, Options and Folder in order, checking focus, window flags, the
// agreement gate and the folder preset.
TEST(Wizard, PagesInOrderAndTheDots)
{
    QTemporaryDir tmp;
    Wizard z(kPackage, tmp.path());
    Form2* w = z.w;
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Varkul Setup");
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet1);
    EXPECT_EQ(w->focusWidget(), w->BitBtn3);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);

    // One dot lit, moving on in a circle every 500 ms.
    EXPECT_TRUE(w->Timer3->isActive());
    EXPECT_EQ(w->Timer3->interval(), 500);
    // There are four dots, and each tick moves the lit one forward modulo 4 (for example 3 goes to
    // 0). Four ticks therefore return to the start, and the newly lit pixmap must differ from the
    // previous one.
    for (int tick = 1; tick <= 4; ++tick) {
        const int before = w->litDot;
        w->Timer3Timer();
        EXPECT_EQ(w->litDot, (before + 1) % 4);
        const QImage lit = w->Dots[w->litDot]->pixmap().toImage();
        EXPECT_NE(lit, w->Dots[before]->pixmap().toImage());
    }

    w->BitBtn3->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet2);
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    w->Image3Click();
    EXPECT_TRUE(w->CheckBox1->isChecked());
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    // A second click unticks the agreement and disables Next again.
    w->Image3Click();
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    w->CheckBox1->setChecked(true);
    w->BitBtn1->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet6);
    EXPECT_TRUE(w->RadioButton1->isChecked());
    // Image22 selects the second option (RadioButton2) and Image21 brings back the first, so Next
    // leads to the Folder page rather than the repair path.
    w->Image22Click();
    EXPECT_TRUE(w->RadioButton2->isChecked());
    w->Image21Click();
    w->BitBtn9->click();
    EXPECT_EQ(w->PageControl1->currentWidget(), w->TabSheet3);
    EXPECT_EQ(w->Edit1->text(), tmp.path() + "/Varkul/");
    EXPECT_TRUE(w->BitBtn6->isEnabled());

    // No writable preset: Next waits for a browse.
    Wizard none(kPackage, tmp.path());
    none.w->defaultParents = {tmp.path() + "/missing"};
    none.toOptions();
    none.w->BitBtn9->click();
    EXPECT_EQ(none.w->Edit1->text(), QString());
    EXPECT_FALSE(none.w->BitBtn6->isEnabled());
}

TEST(Wizard, CancelOnEveryPageEndsTheProgram)
{
    QTemporaryDir tmp;
    // Each wizard is fresh. The cancel buttons of Welcome, Agreement, Options and Folder are
    // clicked directly, and each must end the program and hide the backdrop.
    for (int page = 0; page < 4; ++page) {
        Wizard z(kPackage, tmp.path());
        QPushButton* cancels[] = {z.w->BitBtn4, z.w->BitBtn2, z.w->BitBtn10, z.w->BitBtn7};
        cancels[page]->click();
        EXPECT_TRUE(z.w->ended()) << page;
        EXPECT_FALSE(z.backdrop.isVisible()) << page;
    }
}

TEST(Wizard, BrowseBuildsTheTargetAndRefusesAnExistingOne)
{
    QTemporaryDir tmp;
    varkul::ui::BoxRecorder boxes;
    Wizard z(kPackage, tmp.path());
    z.w->defaultParents = {};
    z.toOptions();
    z.w->BitBtn9->click();

    // An empty choice means the dialog was cancelled, and the folder stays unset.
    z.chosen = QString();  // cancelled
    z.w->BitBtn5->click();
    EXPECT_EQ(z.w->Edit1->text(), QString());
    EXPECT_FALSE(z.w->BitBtn6->isEnabled());

    // The chosen parent already holds Varkul, so the wizard shows kChooseAnother and keeps no
    // target.
    QDir().mkpath(tmp.path() + "/taken/Varkul");
    z.chosen = tmp.path() + "/taken";
    z.w->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), QStringList{kChooseAnother});
    EXPECT_EQ(z.w->Edit1->text(), QString());
    EXPECT_FALSE(z.w->BitBtn6->isEnabled());

    // A parent given with a trailing slash still yields a single-slash target.
    z.chosen = tmp.path() + "/";
    z.w->BitBtn5->click();
    EXPECT_EQ(z.w->Edit1->text(), tmp.path() + "/Varkul/");
    EXPECT_TRUE(z.w->BitBtn6->isEnabled());
    EXPECT_EQ(z.captions.last(), kBrowseCaption);

    // The preset folder appeared meanwhile: it cannot be made, stay on Folder.
    QDir().mkpath(tmp.path() + "/Varkul");
    boxes.clear();
    z.w->BitBtn6->click();
    EXPECT_EQ(boxes.texts(), QStringList{kCannotInstall});
    EXPECT_EQ(z.w->PageControl1->currentWidget(), z.w->TabSheet3);
    EXPECT_FALSE(z.w->ended());
}

TEST(Wizard, InstallsThePackageFolder)
{
    QTemporaryDir tmp;
    varkul::ui::BoxRecorder boxes;
    Wizard z(kPackage, tmp.path());
    z.toOptions();
    z.w->BitBtn9->click();
    z.w->BitBtn6->click();
    // Right after Install, the scan captions and a full progress bar are already set. The
    // remaining steps run from the timer, so the finish page is awaited with QTRY_COMPARE.
    EXPECT_EQ(z.w->Label1->text(), kScanCaption);
    EXPECT_EQ(z.w->Label2->text(), kScanWait);
    EXPECT_EQ(z.w->progressbar1->value(), 100);
    QTRY_COMPARE(z.w->PageControl1->currentWidget(), z.w->TabSheet5);
    EXPECT_EQ(boxes.texts(), QStringList());  // the engine loaded
    EXPECT_EQ(z.w->Label3->text(), kFinishedOk);
    EXPECT_FALSE(z.w->CheckBox2->isHidden());  // the restart offer, not ticked
    EXPECT_FALSE(z.w->CheckBox2->isChecked());

    const QString install = tmp.path() + "/Varkul/";
    for (const QString& name : {kProgramName, kCliName, kEngineLibrary, QStringLiteral("varks.dll"),
                                QStringLiteral("sere.dll"), kMarkerFile, kIconFile})
        EXPECT_TRUE(QFileInfo(install + name).isFile()) << name.toStdString();
    // The stored program name must not appear in the install. The installed varkul must be
    // byte-identical to the stored program in the package.
    EXPECT_FALSE(QFileInfo::exists(install + kStoredProgram));
    EXPECT_TRUE(QFileInfo(install + kProgramName).isExecutable());
    EXPECT_EQ(fileHash(install + kProgramName), fileHash(kPackage + kSourceFolder + kStoredProgram));
    EXPECT_TRUE(runsDate(install));

    // Both entries must point Exec at the actual install folder.
    for (const QString& folder : {z.w->shortcutFolders.desktop, z.w->shortcutFolders.menu}) {
        const QString entry = QString::fromUtf8(readFile(folder + "/varkul.desktop"));
        EXPECT_TRUE(entry.contains("\nExec=\"" + install + "varkul\"\n")) << entry.toStdString();
    }

    // Finish with the restart offer left unticked ends the program without requesting a restart.
    z.w->BitBtn8->click();
    EXPECT_EQ(z.restarts, 0);
    EXPECT_TRUE(z.w->ended());
}

TEST(Engine, DebianPackageOfALibrary)
{
    // The expected package names follow these rules: the name is lowercased, ".so" is dropped, and
    // only the first version number is appended. A dash is inserted when the base name ends in a
    // digit (libsmpp34 plus 1 gives libsmpp34-1, while libgammu plus 8 gives libgammu8). An
    // unversioned library maps to an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"libgammu.so.8", "libgammu8"},
        {"libGammu.so.8", "libgammu8"},
        {"libsodium.so.23", "libsodium23"},
        {"liborcus-0.17.so.0", "liborcus-0.17-0"},
        {"libfreexl.so.1", "libfreexl1"},
        {"libsmpp34.so.1", "libsmpp34-1"},
        {"libsecret-1.so.0", "libsecret-1-0"},
        {"libQt6WebEngineWidgets.so.6", "libqt6webenginewidgets6"},
        {"libfoo.so.2.1", "libfoo2"},
        {"libvarkulengine.so", ""},
    };
    for (const auto& [library, package] : cases)
        EXPECT_EQ(debianPackageFor(library), QString::fromLatin1(package)) << library;

    // Each listed library gets one line, "name  (note)" for the engine and "name  (apt install
    // package)" otherwise, between kMissingLibraries and kInstallLibraries.
    const QString text = missingLibrariesText({kEngineLibrary, "libgammu.so.8"});
    EXPECT_TRUE(text.startsWith(kMissingLibraries));
    EXPECT_TRUE(text.contains(kEngineLibrary + "  (" + kEngineLibraryNote + ")"));
    EXPECT_TRUE(text.contains("libgammu.so.8  (apt install libgammu8)"));
    EXPECT_TRUE(text.endsWith(kInstallLibraries));
}

// A package whose varkul-cli needs a library this system does not have (its
// name changed in the binary), as on a computer without that package.
TEST(Wizard, NamesAMissingLibraryAndDoesNotEndOnSuccess)
{
    QTemporaryDir tmp;
    const QString package = tmp.path() + "/package/";
    QDir().mkpath(package + kSourceFolder);
    ASSERT_TRUE(CopyFolder(kPackage + kSourceFolder, package + kSourceFolder).failedFiles.isEmpty());
    // CopyFolder installs DBCRT32.DLL as varkul; the package keeps its own name.
    ASSERT_TRUE(QFile::rename(package + kSourceFolder + kProgramName, package + kSourceFolder + kStoredProgram));
    writeFile(package + kMarkerFile);
    QByteArray cli = readFile(package + kSourceFolder + kCliName);
    ASSERT_TRUE(cli.contains("libfreexl.so.1"));
    // The replacement has the same length, so the rest of the binary stays in place; only the
    // library it asks for changes.
    cli.replace("libfreexl.so.1", "libfreexq.so.1");
    writeFile(package + kSourceFolder + kCliName, cli);
    // writeFile creates the file without the original permissions, so the CLI's permissions are
    // copied back from the real package.
    QFile::setPermissions(package + kSourceFolder + kCliName, QFile::permissions(kPackage + kSourceFolder + kCliName));
    ASSERT_EQ(missingLibraries({package + kSourceFolder + kCliName}), QStringList{"libfreexq.so.1"});

    varkul::ui::BoxRecorder boxes;
    Wizard z(package, tmp.path());
    z.toOptions();
    z.w->BitBtn9->click();
    z.w->BitBtn6->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts()[0], kEngineFailed + "\n" + missingLibrariesText({"libfreexq.so.1"}));
    EXPECT_TRUE(boxes.texts()[0].contains("apt install libfreexq1"));
    // A failed engine check does not stop the install: it still reaches the finish page, with
    // kFinishedWithoutEngine as the caption.
    QTRY_COMPARE(z.w->PageControl1->currentWidget(), z.w->TabSheet5);
    EXPECT_EQ(z.w->Label3->text(), kFinishedWithoutEngine);
    z.w->BitBtn8->click();
    EXPECT_EQ(z.restarts, 0);

    // The engine-only repair names the engine library when the package lacks it.
    const QString install = tmp.path() + "/Varkul/";
    // Removing the engine from both the install and the package means the repair has nothing to
    // copy. Its message must then name the engine library with its note, as well as the
    // still-missing libfreexq.
    ASSERT_TRUE(QFile::remove(install + kEngineLibrary));
    ASSERT_TRUE(QFile::remove(package + kSourceFolder + kEngineLibrary));
    boxes.clear();
    Wizard repair(package, tmp.path());
    repair.toOptions();
    repair.w->Image22Click();
    repair.chosen = install;
    repair.w->BitBtn9->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(kEngineFailed + "\n" + kMissingLibraries)) << boxes.texts()[0].toStdString();
    EXPECT_TRUE(boxes.texts()[0].contains(kEngineLibrary + "  (" + kEngineLibraryNote + ")"));
    EXPECT_TRUE(boxes.texts()[0].contains("libfreexq.so.1"));
    EXPECT_TRUE(repair.w->ended());
}

TEST(Wizard, FinishRestartsOnlyWhenTicked)
{
    QTemporaryDir tmp;
    for (bool tick : {false, true}) {
        Wizard z(kPackage, tmp.path());
        // This jumps straight to the finish page. Image20Click ticks the restart box, and only
        // then does Finish request exactly one restart.
        z.w->PageControl1->setCurrentWidget(z.w->TabSheet5);
        EXPECT_FALSE(z.w->CheckBox2->isChecked());
        if (tick)
            z.w->Image20Click();
        z.w->BitBtn8->click();
        EXPECT_EQ(z.restarts, tick ? 1 : 0);
        EXPECT_TRUE(z.w->ended());
    }
}

TEST(Wizard, IncompletePackages)
{
    QTemporaryDir tmp;
    varkul::ui::BoxRecorder boxes;

    // No marker: the Problem window, and its OK ends the program.
    const QString noMarker = tmp.path() + "/nomarker/";
    writeFile(noMarker + "Vfiles/a.txt");
    {
        // Each case uses its own t1, t2 or t3 folder so that targets do not collide. The wizard
        // creates that folder through the desktop folder it makes.
        Wizard z(noMarker, tmp.path() + "/t1");
        z.toOptions();
        z.w->BitBtn9->click();
        z.w->BitBtn6->click();
        EXPECT_FALSE(z.w->isVisible());
        EXPECT_TRUE(z.w->problem->isVisible());
        EXPECT_EQ(z.w->problem->windowTitle(), "Problem");
        // The target folder is already made before the missing marker is detected.
        EXPECT_TRUE(QFileInfo(tmp.path() + "/t1/Varkul").isDir());
        z.w->problem->Button1->click();
        EXPECT_TRUE(z.w->ended());
    }

    // No Vfiles: the message, then the end.
    const QString noFiles = tmp.path() + "/nofiles/";
    writeFile(noFiles + kMarkerFile);
    {
        Wizard z(noFiles, tmp.path() + "/t2");
        z.toOptions();
        z.w->BitBtn9->click();
        z.w->BitBtn6->click();
        EXPECT_EQ(boxes.texts(), QStringList{kNoSourceFolder});
        EXPECT_TRUE(z.w->ended());
    }

    // No engine and a file that cannot be copied: both reported, then Finish.
    const QString partial = tmp.path() + "/partial/";
    writeFile(partial + kMarkerFile);
    writeFile(partial + "Vfiles/a.txt");
    // A dangling link in Vfiles cannot be copied. Two boxes follow in order: the copy failure
    // naming the source path, then the engine failure. The install still reaches the finish page.
    QFile::link(tmp.path() + "/nowhere", partial + "Vfiles/gone.dat");
    {
        boxes.clear();
        Wizard z(partial, tmp.path() + "/t3");
        z.toOptions();
        z.w->BitBtn9->click();
        z.w->BitBtn6->click();
        ASSERT_EQ(boxes.texts().size(), 2);
        EXPECT_EQ(boxes.texts()[0], kCopyFailed + "\n" + partial + "Vfiles/gone.dat");
        EXPECT_EQ(boxes.texts()[1], kEngineFailed);
        QTRY_COMPARE(z.w->PageControl1->currentWidget(), z.w->TabSheet5);
        EXPECT_EQ(z.w->Label3->text(), kFinishedWithoutEngine);
        EXPECT_EQ(readFile(tmp.path() + "/t3/Varkul/a.txt"), "x");
    }
}

TEST(Wizard, EngineOnlyRepairsAnInstallationAndKeepsItsData)
{
    QTemporaryDir tmp;
    const QString install = tmp.path() + "/Varkul/";
    QDir().mkpath(install);
    // The database insert assumes the copied varks.dll already has a groups table. The scope
    // closes the connection before removeDatabase, so no QSqlDatabase handle on that connection
    // remains in use.
    ASSERT_TRUE(CopyFolder(kPackage + kSourceFolder, install).failedFiles.isEmpty());
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "groups");
        db.setDatabaseName(install + "varks.dll");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("insert into groups (code, gname, gcode) values (1, 'دوستان', '1')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("groups");
    const QByteArray groups = fileHash(install + "varks.dll");
    ASSERT_TRUE(QFile::remove(install + kEngineLibrary));
    ASSERT_FALSE(runsDate(install));

    varkul::ui::BoxRecorder boxes;
    Wizard z(kPackage, tmp.path());
    z.toOptions();
    z.w->Image22Click();

    // Repair asks for a folder with kRepairCaption. A folder that is not an installation gets
    // kChooseAnother, and the wizard stays open.
    z.chosen = tmp.path();  // not an installation folder
    z.w->BitBtn9->click();
    EXPECT_EQ(boxes.texts(), QStringList{kChooseAnother});
    EXPECT_FALSE(z.w->ended());
    EXPECT_EQ(z.captions.last(), kRepairCaption);

    boxes.clear();
    z.chosen = install;
    z.w->BitBtn9->click();
    EXPECT_TRUE(boxes.texts().isEmpty());  // installed: the program just ends
    EXPECT_TRUE(z.w->ended());
    EXPECT_TRUE(runsDate(install));
    EXPECT_EQ(fileHash(install + "varks.dll"), groups);

    // An engine in place is not replaced.
    writeFile(install + "libvarkulengine.so", "broken");
    Wizard again(kPackage, tmp.path());
    again.toOptions();
    again.w->Image22Click();
    again.chosen = install;
    boxes.clear();
    again.w->BitBtn9->click();
    EXPECT_EQ(boxes.texts(), QStringList{kEngineFailed});
    EXPECT_EQ(readFile(install + "libvarkulengine.so"), "broken");
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // Tests close and hide the wizard windows while the event loop runs during waits, so the
    // application must not quit when the last window closes.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
