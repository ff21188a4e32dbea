// The backup page ("پشتیبانی اطلاعات "): makes a backup of the groups database into
// a chosen folder (BitBtn45) and restores it from one (BitBtn46). The copies run on a
// worker thread while the window keeps painting; a restore ends the application.
#pragma once

#include "Backup.h"
#include "ui/Page.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <functional>

namespace varkul {
class Store;
}

namespace varkul::backup {

class BackupPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit BackupPage(Store& store, QWidget* parent = nullptr);

    QToolButton* BitBtn45 = nullptr;   // make a backup
    QToolButton* BitBtn46 = nullptr;   // load from the backup
    QLineEdit* Edit100 = nullptr;      // backup: folder used
    QLineEdit* Edit101 = nullptr;      // restore: folder used
    QLabel* Label100 = nullptr;        // backup: "please wait", hidden
    QLabel* Label101 = nullptr;        // restore: "please wait", hidden

    // The folder dialog of the platform, starting at startFolder(); an empty result
    // means nothing was chosen. Tests set their own.
    std::function<QString(const QString& title)> chooseFolder;
    // Where the dialog opens: the folder the last backup was made in (for a restore,
    // its "Varkul Backup"), or the home folder when there is none any more.
    QString startFolder(bool restore) const;
    // The date line of "tarikh.txt": year/month/day of the status bar (today's
    // Solar Hijri date until the main window sets it).
    std::function<QString()> dateLine;
    // Ends the application after a restore (closes the window the page is in).
    std::function<void()> endApplication;

    void BitBtn45Click();
    void BitBtn46Click();

    // The window's close while a backup or restore copies: true when the copy takes
    // the close over; the page says so and closes the window once the copy is done.
    bool closeAfterCopy();
    bool copying() const { return copying_; }

private:
    void setBusy(bool busy);
    Result copy(QLabel* wait, const QString& closingText, const std::function<Result()>& work);
    Store& store_;
    bool copying_ = false;
    bool closeRequested_ = false;
    QLabel* waitLabel_ = nullptr;
    QString closingText_;
};

inline const QString kClosingAfterBackup
    = QStringLiteral("پشتیبان گیری در حال انجام است ؛ برنامه پس از پایان آن بسته می شود");
inline const QString kClosingAfterRestore
    = QStringLiteral("بارگذاری اطلاعات در حال انجام است ؛ برنامه پس از پایان آن بسته می شود");

// Runs work on a worker thread while the calling thread keeps handling its events.
Result runOffThread(const std::function<Result()>& work);

} // namespace varkul::backup
