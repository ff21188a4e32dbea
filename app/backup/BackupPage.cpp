/*
 * Builds the backup page's two group boxes and runs a backup or a restore from their buttons. Each
 * click asks for a folder, closes the store's groups connection and hands the work to
 * runOffThread, whose nested event loop keeps the window painting. copy records the wait label and
 * the closing text of the running copy, so that closeAfterCopy can put off a window close until
 * the worker is done. Afterwards the groups connection is reopened, except after a successful
 * restore, which ends the application. chooseFolder, dateLine and endApplication get their real
 * behaviour here and can be replaced by tests.
 */
#include "BackupPage.h"

#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Store.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Pictures.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QVBoxLayout>

#include <thread>

namespace varkul::backup {

namespace {
const QString kPleaseWait = QStringLiteral("...  لطفا کمي صبر کنيد ");
}

Result runOffThread(const std::function<Result()>& work)
{
    // result and loop live on this stack and the lambda captures them by reference, so join must
    // come before the return.
    Result result;
    QEventLoop loop;
    std::thread worker([&] {
        result = work();
        // Queued so that quit runs on the calling thread inside loop.exec; a quit posted before
        // exec starts is still delivered once the loop runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // User input waits until the loop ends, while paint and timer events keep running.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

BackupPage::BackupPage(Store& store, QWidget* parent)
    : Page(QStringLiteral("پشتیبانی اطلاعات "), parent), store_(store)
{
    setObjectName(QStringLiteral("BackupPage"));
    // Shared builder for both boxes: geometry is absolute, taken from the page width, and the wait
    // label starts hidden.
    auto box = [this](const QString& caption, const char* button, const char* edit, const char* label,
                      const QString& iconName, int y, QToolButton*& b, QLineEdit*& e, QLabel*& l) {
        auto* group = new QGroupBox(caption, this);
        group->setFont(varkul::ui::persianFont(10, true));
        group->setGeometry(40, y, width() - 80, 170);
        b = new QToolButton(group);
        b->setObjectName(QString::fromLatin1(button));
        b->setToolTip(caption);
        b->setIcon(varkul::ui::icon(iconName));
        b->setIconSize(QSize(56, 56));
        b->setGeometry(group->width() - 96, 36, 76, 76);
        b->setCursor(Qt::PointingHandCursor);
        e = new QLineEdit(group);
        e->setObjectName(QString::fromLatin1(edit));
        e->setReadOnly(true);
        e->setFont(varkul::ui::persianFont(9));
        e->setLayoutDirection(Qt::LeftToRight);
        e->setGeometry(20, 60, group->width() - 130, 28);
        l = new QLabel(kPleaseWait, group);
        l->setObjectName(QString::fromLatin1(label));
        l->setFont(varkul::ui::persianFont(9, true));
        l->setStyleSheet(QStringLiteral("color: #b00000"));
        l->setGeometry(20, 110, group->width() - 130, 28);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->hide();
    };
    box(QStringLiteral("پشيبان گرفتن از اطلاعات"), "BitBtn45", "Edit100", "Label100", QStringLiteral("tree-07"),
        contentRect().top() + 40, BitBtn45, Edit100, Label100);
    box(QStringLiteral("بارگذاري از روي نسخه پشتيبان"), "BitBtn46", "Edit101", "Label101",
        QStringLiteral("tree-07"), contentRect().top() + 250, BitBtn46, Edit101, Label101);

    connect(BitBtn45, &QToolButton::clicked, this, &BackupPage::BitBtn45Click);
    connect(BitBtn46, &QToolButton::clicked, this, &BackupPage::BitBtn46Click);

    // Restore dialogs start in the last backup's own folder, backup dialogs in the folder chosen
    // for it.
    chooseFolder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, startFolder(title == kRestoreTitle),
                                                 QFileDialog::ShowDirsOnly);
    };
    dateLine = [] {
        const SolarDate today = varkul::tarikh();
        return today.e3() + QLatin1Char('/') + today.e2() + QLatin1Char('/') + today.e1();
    };
    // window() is the top-level widget, so a restore closes the whole main window.
    endApplication = [this] { window()->close(); };
}

QString BackupPage::startFolder(bool restore) const
{
    const QString chosen = lastBackupFolder(store_.folder());
    if (!chosen.isEmpty()) {
        const QString made = backupFolderFor(chosen);
        // E.g. with "/media/usb" remembered, a restore opens "/media/usb/Varkul Backup" when it
        // exists and a backup opens "/media/usb"; a folder that has since vanished falls back to
        // home.
        if (restore && QFileInfo(made).isDir())
            return QDir::cleanPath(made);
        if (QFileInfo(chosen).isDir())
            return chosen;
    }
    return QDir::homePath();
}

void BackupPage::setBusy(bool busy)
{
    BitBtn45->setEnabled(!busy);
    BitBtn46->setEnabled(!busy);
}

Result BackupPage::copy(QLabel* wait, const QString& closingText, const std::function<Result()>& work)
{
    copying_ = true;
    waitLabel_ = wait;
    closingText_ = closingText;
    const Result r = runOffThread(work);
    // copying_ is cleared once the worker has joined, but closeRequested_ stays set so the click
    // handler sees it afterwards.
    copying_ = false;
    return r;
}

bool BackupPage::closeAfterCopy()
{
    // false lets the window close at once when nothing is copying.
    if (!copying_)
        return false;
    closeRequested_ = true;
    if (waitLabel_) {
        // The running copy's own wait label now shows that the window will close after it.
        waitLabel_->setText(closingText_);
        waitLabel_->show();
    }
    return true;
}

void BackupPage::BitBtn45Click()
{
    // The wait label stays shown while the dialog is open too.
    Label100->show();
    const QString chosen = chooseFolder(kBackupTitle);
    if (chosen.isEmpty()) {
        Edit100->setText(kNothingChosen);
        Label100->hide();
        return;
    }
    setBusy(true);
    // Closed before the worker starts and reopened after it ends, whatever the outcome.
    store_.closeGroups();
    const QString programFolder = store_.folder();
    Edit100->setText(QDir::toNativeSeparators(backupFolderFor(chosen)));
    const QString date = dateLine();
    // The lambda captures these locals by reference, which holds because copy returns only after
    // the worker has joined.
    const Result r = copy(Label100, kClosingAfterBackup, [&] { return makeBackup(programFolder, chosen, date); });
    setBusy(false);
    QDir::setCurrent(programFolder);
    store_.openGroups();
    Label100->hide();
    // The text goes back to the wait message, since closeAfterCopy may have replaced it.
    Label100->setText(kPleaseWait);
    const QString message = r.ok ? kBackupDone : reported(r);
    if (closeRequested_) {
        // Nobody waits for a box now: the outcome goes to stderr and the window closes.
        qWarning("%s", qUtf8Printable(message));
        endApplication();
        return;
    }
    varkul::ui::ShowMessage(message, this);
}

void BackupPage::BitBtn46Click()
{
    Label101->show();
    const QString picked = chooseFolder(kRestoreTitle);
    if (picked.isEmpty()) {
        Edit101->setText(kNothingChosen);
        Label101->hide();
        return;
    }
    // The pick is mapped to the folder that holds varksBack.cfg, which is also where the marker is
    // made and later removed.
    const QString chosen = restoreSource(picked);
    const QString programFolder = store_.folder();
    const Check check = checkRestore(programFolder, chosen);
    if (check != Check::Ready) {
        if (check == Check::NotWritable) {
            varkul::ui::ShowMessage(kNotWritable, this);
        } else {
            varkul::ui::ShowMessage(kNoBackupFile, this);
            // OlderLayout shows both messages, the generic one first.
            if (check == Check::OlderLayout)
                varkul::ui::ShowMessage(kOlderLayout, this);
        }
        QDir::setCurrent(programFolder);
        Label101->hide();
        return;
    }

    setBusy(true);
    store_.closeGroups();
    Edit101->setText(QDir::toNativeSeparators(withSeparator(chosen)));
    const Result r = copy(Label101, kClosingAfterRestore, [&] { return restoreBackup(programFolder, chosen); });
    setBusy(false);
    // The marker is removed whether the restore succeeded or not.
    removeMarker(chosen);
    QDir::setCurrent(programFolder);
    Label101->hide();
    Label101->setText(kPleaseWait);
    // After a success the connection stays closed: the live file was replaced and the application
    // ends below.
    if (!r.ok)
        store_.openGroups();
    const QString message = r.ok ? kRestoreDone : reported(r);
    if (closeRequested_) {
        qWarning("%s", qUtf8Printable(message));
        endApplication();
        return;
    }
    varkul::ui::ShowMessage(message, this);
    if (r.ok)
        endApplication();
}

} // namespace varkul::backup
