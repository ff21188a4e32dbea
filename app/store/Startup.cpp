/*
 * Turns SIGTERM and SIGINT into calls on the event loop, keeps one instance per program folder
 * with a lock file, and checks the environment for a graphical session. The signal handler only
 * writes one byte into one end of a socket pair. A QSocketNotifier on the other end wakes the
 * event loop, drains the bytes and calls the stored handler there. The descriptors and the saved
 * previous actions are file-level globals, which is why only one TerminationSignals may exist at a
 * time.
 */
#include "Startup.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varkul::shell {

bool desktopAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

InstanceLock::InstanceLock(const QString& folder) : lock_(folder + QLatin1String(kLockFileName))
{
    lock_.setStaleLockTime(0);  // only a dead owner makes the lock stale
}

// tryLock(0) returns at once. LockFailedError means another live process holds the file. Any other
// error, such as no permission, leaves the folder without a guard.
InstanceLock::Result InstanceLock::acquire()
{
    if (lock_.tryLock(0))
        return Result::Acquired;
    if (lock_.error() == QLockFile::LockFailedError)
        return Result::HeldByOther;
    return Result::Unguarded;
}

namespace {
int g_fds[2] = {-1, -1};
struct sigaction g_oldTerm, g_oldInt;

// Only write() is called here, because it may run at any point on the interrupted thread. The
// write end is non-blocking, so a full buffer drops the byte instead of hanging the handler.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}
}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> handler, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler))
{
    // When the pair cannot be made, notifier_ stays null and no handlers are installed, so the
    // destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    for (int fd : g_fds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Up to 16 bytes are drained per wake, so signals that arrive close together may lead to a
        // single handler call.
        [[maybe_unused]] const ssize_t n = ::read(g_fds[1], buf, sizeof buf);
        if (onSignal_)
            onSignal_();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &g_oldTerm);
    ::sigaction(SIGINT, &sa, &g_oldInt);
}

// The old handlers are restored before the descriptors close, so a late signal cannot write into a
// closed socket.
TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    delete notifier_;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

}  // namespace varkul::shell
