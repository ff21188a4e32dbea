// Backup and restore of the groups database "varks.dll", without widgets.
//
// A backup goes into the folder "Varkul Backup" inside the folder the operator
// chooses: "varksBack.cfg" (a byte-for-byte copy of "varks.dll") and "tarikh.txt"
// (the Solar Hijri date line of the backup, e.g. 1389/02/01).
//
// Every copy goes to a temporary file next to its target first and is renamed over
// the target only when it is complete, so a failed copy never leaves half a file. A
// restore checks that the copied file is one of our groups databases (intact, with its
// `groups` table and every member table it names) before it replaces the live file,
// and keeps the replaced file as "varks.dll.old" until the next restore.
//
// The caller closes the groups connection before a restore's copy and runs the copy
// functions off the user-interface thread when it has a window (they do not touch Qt
// objects other than their own private SQLite connection).
#pragma once

#include <QString>

#include <functional>

namespace varkul::backup {

inline const QString kFolderName = QStringLiteral("Varkul Backup");
inline const QString kBackupFile = QStringLiteral("varksBack.cfg");
inline const QString kOlderLayoutFile = QStringLiteral("varkBack.cfg");
inline const QString kDateFile = QStringLiteral("tarikh.txt");
inline const QString kMarkerSource = QStringLiteral("bmin.cnt");
inline const QString kMarkerCopy = QStringLiteral("bmn.cnt");
inline const QString kReplacedSuffix = QStringLiteral(".old");
// The largest groups database a backup or restore copies, far above any real one. A
// larger file, or anything but a regular file, is refused unread.
inline constexpr qint64 kMaxDatabaseBytes = qint64(1) << 30;

// Texts of the page (and of varkul-cli).
inline const QString kBackupTitle = QStringLiteral("لطفا مسیر مورد نظر جهت ذخیره پشتیبان را انتخاب نمایید");
inline const QString kRestoreTitle = QStringLiteral("لطفا مسیر فایلهای ذخیره شده را انتخاب نمایید");
inline const QString kNothingChosen = QStringLiteral("شما هیچ مسیری را انتخاب نکردید");
inline const QString kBackupDone = QStringLiteral("عملیات با موفقیت به پایان رسید");
inline const QString kRestoreDone = QStringLiteral("عملیات با موفقیت انجام شده و برنامه نیاز به راه اندازی مجدد دارد");
inline const QString kNoBackupFile = QStringLiteral("فایل مورد نظر در مسیر انتخابی شما وجود ندارد");
inline const QString kOlderLayout = QStringLiteral("به دلیل تغییر در ساختار بانک اطلاعات , اطلاعات نسخه های قبلی در این نسخه قابل بازیابی نمی باشد");
inline const QString kNotWritable = QStringLiteral("ابتدا فایلهای پشتیبان را بر روی هارد دیسک سیستم خود کپی نموده و سپس اقدام به بارگذاری اطلاعات نمایید");
inline const QString kBackupFailed = QStringLiteral("خطا : تهیه نسخه پشتیبان انجام نشد");
inline const QString kRestoreFailed = QStringLiteral("خطا : بارگذاری اطلاعات انجام نشد و اطلاعات فعلی بدون تغییر باقی ماند");
inline const QString kNotOurDatabase = QStringLiteral("خطا : فایل پشتیبان سالم نیست یا متعلق به این برنامه نمی باشد و بارگذاری انجام نشد");
// On a full disk (of the backup folder, or of the program folder for a restore).
inline const QString kBackupDiskFull = QStringLiteral("خطا : دیسک پر است و نسخه پشتیبان تهیه نشد ؛ نسخه پشتیبان قبلی بدون تغییر باقی ماند");
inline const QString kRestoreDiskFull = QStringLiteral("خطا : دیسک پر است و بارگذاری اطلاعات انجام نشد ؛ اطلاعات فعلی بدون تغییر باقی ماند");
inline const QString kBackupUnsound = QStringLiteral("خطا : نسخه پشتیبان تهیه شده سالم نبود و تهیه پشتیبان انجام نشد");

// The side file of the program folder that remembers the folder the last backup was
// made in (the operator's choice, one line), so the next dialogs open there.
inline const QString kLastBackupFile = QStringLiteral("bkp.dat");

// The backup folder inside the chosen one: chosen + "Varkul Backup/".
QString backupFolderFor(const QString& chosen);

struct Result {
    bool ok = false;
    QString message;  // on failure: the operator's message (kBackupFailed, kBackupUnsound, kBackupDiskFull,
                      // kRestoreFailed, kRestoreDiskFull, kNotOurDatabase); never a path or a text of the system
    QString detail;   // on failure: what failed (file and system error), for stderr only
};

// The operator's message of a failed result; its detail goes to stderr.
QString reported(const Result& r);

// Copies source to target through a temporary file in target's folder, flushed to
// disk and renamed over target. A failed copy leaves target as it was.
Result copyReplacing(const QString& source, const QString& target);

// Makes the backup: creates the backup folder when missing, copies "varks.dll" of
// programFolder to "varksBack.cfg" and writes "tarikh.txt" with dateLine, both
// replacing earlier ones. The copy holds a read lock on the database, so a writer in
// another process never leaves it torn. The copy is checked as a restore checks it
// (checkGroupsDatabase, SQLite's quick check among the steps) before it replaces an
// earlier "varksBack.cfg": a copy that fails is removed (kBackupUnsound) and the
// earlier backup stays. A backup made remembers `chosen` in kLastBackupFile.
Result makeBackup(const QString& programFolder, const QString& chosen, const QString& dateLine);

// The folder the last backup of programFolder was made in (as chosen), or empty.
QString lastBackupFolder(const QString& programFolder);

// For tests: called on the copying thread with every finished copy of a backup or a
// restore, before the copy is checked (to damage it, or to hold the copy a while).
void setCopyHook(std::function<void(const QString& copy)> hook);

// The folder a restore takes "varksBack.cfg" from: `chosen` when it holds one,
// else its "Varkul Backup" when that holds one (the operator chose the folder the
// backup was made into), else `chosen`. With a trailing separator.
QString restoreSource(const QString& chosen);

// What a restore from `chosen` finds before it touches anything.
enum class Check {
    Ready,          // "varksBack.cfg" present and the folder writable ("bmn.cnt" made)
    NoBackupFile,   // no "varksBack.cfg"
    OlderLayout,    // no "varksBack.cfg", but "varkBack.cfg" of the older layout
    NotWritable,    // "bmn.cnt" could not be made (read-only media, or no "bmin.cnt")
};
// Steps of the restore before the copy: looks for the backup file and proves the
// folder writable by copying "bmin.cnt" of programFolder to "bmn.cnt" there (an
// existing "bmn.cnt" is kept and counts).
Check checkRestore(const QString& programFolder, const QString& chosen);

// Checks that file is an intact groups database of ours: it opens read-only, holds
// plain tables only (no view, no trigger, nothing beyond plain columns and the
// program's own indexes), passes SQLite's quick check, has `groups`
// with code, gname and gcode, and every member table named there exists with the
// member columns.
Result checkGroupsDatabase(const QString& file);

// Replaces "varks.dll" of programFolder with "varksBack.cfg" of chosen: copies it to
// a temporary file in the program folder, checks the copy (checkGroupsDatabase), keeps
// the live file as "varks.dll.old" (replacing an older one) and renames the copy over
// it. Any failure leaves "varks.dll" as it was and removes the temporary file; one that
// a killed run left behind is removed by the next restore. The groups connection must
// be closed.
Result restoreBackup(const QString& programFolder, const QString& chosen);

// Deletes "bmn.cnt" from chosen; a failure is ignored.
void removeMarker(const QString& chosen);

} // namespace varkul::backup
