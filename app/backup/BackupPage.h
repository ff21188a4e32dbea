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

    // The folder dialog of the platform, starting in the user's home folder; an empty
    // result means nothing was chosen. Tests set their own.
    std::function<QString(const QString& title)> chooseFolder;
    // The date line of "tarikh.txt": year/month/day of the status bar (today's
    // Solar Hijri date until the main window sets it).
    std::function<QString()> dateLine;
    // Ends the application after a restore (closes the window the page is in).
    std::function<void()> endApplication;

    void BitBtn45Click();
    void BitBtn46Click();

private:
    void setBusy(bool busy);
    Store& store_;
};

// Runs work on a worker thread while the calling thread keeps handling its events.
Result runOffThread(const std::function<Result()>& work);

} // namespace varkul::backup
