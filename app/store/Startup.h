// Program-entry helpers shared by the application and varkul-cli: the desktop
// check, one instance per program folder, and the orderly close (or a
// cancelled send) on SIGTERM / SIGINT.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace varkul::shell {

// Name of the lock file in the program folder.
inline constexpr const char* kLockFileName = "varkul.lock";
// Shown when another instance already runs on the same program folder.
inline const QString kAlreadyRunning = QStringLiteral("برنامه از همین پوشه هم اکنون در حال اجرا می باشد");
// Said by a varkul-cli command that changes the data when another program (the window,
// a send, an import) holds the program folder's lock; %1 is the folder.
inline const QString kFolderBusy = QStringLiteral(
    "اطلاعات پوشه «%1» هم اکنون در دست برنامه یا فرمان دیگری است ؛ پس از پایان کار آن دوباره تلاش نمایید");

// True when a graphical session can be reached: QT_QPA_PLATFORM names a platform,
// or DISPLAY or WAYLAND_DISPLAY is set. Checked before the application object is
// made, which would otherwise abort without one.
bool desktopAvailable();
// Written to stderr (exit status 1) when there is no desktop: in Persian and English.
inline constexpr const char* kNeedsDesktop =
    "varkul: برنامه به میز کار گرافیکی نیاز دارد و نمایشگری پیدا نشد؛ varkul-cli بدون آن کار می کند.\n"
    "varkul: needs a desktop and found no display; varkul-cli serves without one.\n";

// Holds the program folder's lock file while the application runs, so a
// second instance on the same folder (and so the same databases and side
// files) does not start. A lock left by a process that no longer runs is
// taken over. A folder where no lock file can be made (read-only) is not
// guarded: nothing can be written there anyway.
class InstanceLock {
public:
    enum class Result { Acquired, HeldByOther, Unguarded };

    explicit InstanceLock(const QString& folder);
    Result acquire();

private:
    QLockFile lock_;
};

// Turns SIGTERM and SIGINT into `onSignal` on the user-interface thread
// (self-pipe and socket notifier). Only one instance at a time; the previous
// handlers are restored when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varkul::shell
