// The widget-free work of the setup wizard: the package folder's names, the
// copy of the program tree, placing and proving the engine library, and the
// desktop entries.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace varkset {

// Package folder and installation names.
inline const QString kMarkerFile = QStringLiteral("bmin.cnt");
inline const QString kSourceFolder = QStringLiteral("Vfiles/");
inline const QString kStoredProgram = QStringLiteral("DBCRT32.DLL");
inline const QString kProgramName = QStringLiteral("varkul");
inline const QString kCliName = QStringLiteral("varkul-cli");
inline const QString kEngineLibrary = QStringLiteral("libvarkulengine.so");
inline const QString kIconFile = QStringLiteral("varkul.svg");
inline const QString kInstallFolderName = QStringLiteral("Varkul/");

// Messages of the wizard.
inline const QString kChooseAnother = QStringLiteral("لطفا مسير ديگري را انتخاب کنيد");
inline const QString kCannotInstall =
    QStringLiteral("امکان نصب  در مسیر انتخاب شده وجود ندارد , لطفا مسیر دیگری را انتخاب نمایید");
inline const QString kNoSourceFolder = QStringLiteral("موجود نمی باشد   Vfiles   پوشه");
inline const QString kEngineFailed = QStringLiteral("عملیات نصب موتور برنامه با مشکل مواجه گردید");
inline const QString kBrowseCaption =
    QStringLiteral("لطفا مسير مورد نظر جهت نصب نرم افزار را انتخاب نماييد");
inline const QString kRepairCaption =
    QStringLiteral("لطفا پوشه‌ای را که برنامه در آن نصب شده است انتخاب نمایید");
inline const QString kCopyFailed = QStringLiteral("این پرونده‌ها کپی نشدند:");
inline const QString kMissingLibraries =
    QStringLiteral("این کتابخانه‌ها روی این رایانه نیستند و برنامه بدون آن‌ها اجرا نمی‌شود:");
inline const QString kInstallLibraries = QStringLiteral("بسته‌های گفته شده را با apt نصب کنید.");
inline const QString kEngineLibraryNote = QStringLiteral("موتور برنامه، از پوشه Vfiles");
inline const QString kScanCaption = QStringLiteral("setup is scaning your hardware");
inline const QString kScanWait = QStringLiteral("please wait a few second ...");
inline const QString kFinishedOk = QStringLiteral("نصب برنامه با موفقیت به پایان رسید.");
inline const QString kFinishedWithoutEngine =
    QStringLiteral("پرونده‌های برنامه کپی شدند، اما موتور برنامه اجرا نشد و نصب کامل نیست. "
                   "پس از نصب کتابخانه‌هایی که گفته شد، برنامه نصب را با گزینه «فقط نصب موتور برنامه» "
                   "دوباره اجرا کنید.");

// `folder` with forward slashes and one trailing '/'.
QString withSlash(QString folder);

// The installation folder for a chosen parent folder: parent + "Varkul/".
QString targetFor(const QString& chosenParent);

// The preset of the folder box: "Varkul/" in the first of `parents` the user
// may write; empty when none.
QString defaultTarget(const QStringList& parents);

// The parents tried for the preset: the home folder, then /opt.
QStringList defaultParents();

// What the copy reports while it runs. Every member may be left empty.
struct CopyObserver {
    std::function<void()> pendingEvents;              // once per listed entry
    std::function<void()> advance;                    // twice per file
    std::function<void(const QString&)> showFile;     // destination + entry name
    int pauseMs = 0;                                  // after each advance
};

struct CopyResult {
    QStringList failedFiles;  // source files that could not be copied
    QString folderError;      // a folder that could not be made: the system's text
};

// Copies the tree under `source` into `destination` (both ending in '/'),
// hidden entries included, never overwriting a file. Folders are told from
// files by what they are; "DBCRT32.DLL" at any level is written as `varkul`.
// A failed file copy is listed and the copy goes on; a folder that cannot be
// made stops it.
CopyResult CopyFolder(const QString& source, const QString& destination,
                      const CopyObserver& observer = {});

// Runs `program` with `arguments`; true when it ended normally with status 0.
using ProgramRunner = std::function<bool(const QString& program, const QStringList& arguments)>;
bool runProgram(const QString& program, const QStringList& arguments);

// The shared libraries `files` need that the system's loader cannot find
// ("libgammu.so.8"), each once, in the order ldd names them. Empty when all
// are found or ldd cannot run.
QStringList missingLibraries(const QStringList& files);

// The Debian package that holds a library: its name before ".so", lower
// case, then its version ("libGammu.so.8" -> "libgammu8", "-" before the
// version when the name ends in a digit: "liborcus-0.17.so.0" ->
// "liborcus-0.17-0"). Empty for a library without a version.
QString debianPackageFor(const QString& library);

// The operator's message for missing libraries: one line each, with its
// package or, for the engine library, where it comes from.
QString missingLibrariesText(const QStringList& libraries);

struct EngineCheck {
    bool ok = false;
    QStringList missing;  // libraries the program or its engine cannot load
};

// The files whose libraries the engine check looks at: the program, varkul-cli
// and the engine library in `folder`.
QStringList installedBinaries(const QString& folder);

// Places the engine library from the package into `folder` unless one is
// there, then runs the installed varkul-cli once to prove that the program
// and its engine load. Not ok when that fails or when the program, varkul-cli
// or the engine needs a library the system does not have (listed in `missing`).
EngineCheck InstallEngine(const QString& setupFolder, const QString& folder,
                          const ProgramRunner& run = runProgram, int pauseMs = 0);

// Where desktop entries go: the desktop (left out when that folder does not
// exist) and the applications menu (made when missing).
struct ShortcutFolders {
    QString desktop;
    QString menu;
    static ShortcutFolders user();
};

enum ShortcutKind { Desktop = 0, QuickLaunch = 1, StartMenu = 2 };

// The desktop entry that starts `target` in its folder with the icon beside it.
QString desktopEntry(const QString& target);

// Writes the desktop entry for `target` as "<name>.desktop" into the folder
// of `kind`, replacing one of the same name. Returns the file written, or an
// empty text when that kind has no folder here.
QString CreateShortcut(const QString& target, int kind, const ShortcutFolders& folders);

} // namespace varkset
