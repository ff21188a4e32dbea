#include "SendJournal.h"

#include "GroupListModel.h"
#include "MemberCursor.h"
#include "Store.h"
#include "UnsentList.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace varkul::sending {

namespace {
constexpr qint64 kSyncEveryMs = 1000;
// Disk space reserved ahead of the lines: grown a chunk at a time while less
// than kKeep is left; the last kOutcomeRoom belongs to the outcome line.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kKeep = 16 * 1024;
constexpr qint64 kOutcomeRoom = 4 * 1024;

QByteArray jsonLine(char tag, const QJsonObject& o)
{
    return QByteArray(1, tag) + ' ' + QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray rowLine(char tag, qint64 rowid)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%c %lld\n", tag, static_cast<long long>(rowid));
    return QByteArray(buf, n);
}
}  // namespace

QString writeErrorText(const QString& folder, const QString& error)
{
    const QString note = QStringLiteral("دیسک پوشه برنامه پر است و فایلها ذخیره نمی شوند");
    if (error.startsWith(note))
        return error;
    struct statvfs fs;
    const bool full = error.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)
                      || error.contains(QLatin1String("No space left"), Qt::CaseInsensitive)
                      || (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0
                          && qint64(fs.f_bavail) * qint64(fs.f_frsize) < kChunk);
    if (!full)
        return error;
    return note + QLatin1Char('\n') + error;
}

// The periodic flush to disk runs here: while other files are flushed too, one
// can take tens of milliseconds, and the send goes on meanwhile (what is
// written is in the file at once; the flush guards against a power cut).
class SendJournal::Syncer {
public:
    explicit Syncer(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~Syncer() { stop(); }

    // Ends the thread after the flush under way, if any; its errno or 0.
    int stop()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_stop = true;
            }
            m_wake.notify_one();
            m_thread.join();
        }
        return takeError();
    }

    void request()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_wanted = true;
        }
        m_wake.notify_one();
    }

    // The errno of a flush that failed since the last call, or 0.
    int takeError() { return m_error.exchange(0); }

private:
    void run()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        for (;;) {
            m_wake.wait(l, [this] { return m_stop || m_wanted; });
            if (!m_wanted)
                return;
            m_wanted = false;
            l.unlock();
            if (::fdatasync(m_fd) != 0)
                m_error = errno;
            l.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false, m_stop = false;
    std::atomic<int> m_error{0};
    std::thread m_thread;  // last: starts when the rest is ready
};

SendJournal::SendJournal(const QString& folder) : path_(folder + kJournalFile) {}

SendJournal::~SendJournal()
{
    close();
}

void SendJournal::stopSyncing()
{
    if (!syncer_)
        return;
    const int error = syncer_->stop();
    syncer_.reset();
    if (error != 0)
        writeFailed(error);
}

void SendJournal::close()
{
    if (fd_ < 0)
        return;
    writeWaiting();
    stopSyncing();
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

void SendJournal::writeFailed(int error)
{
    if (!failed_)
        error_ = writeErrorText(QFileInfo(path_).absolutePath(),
                                QStringLiteral("Cannot write file %1. %2").arg(path_, QString::fromLocal8Bit(strerror(error))));
    failed_ = true;
}

bool SendJournal::reserve(qint64 upTo)
{
    if (upTo <= reserved_)
        return true;
    const int rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(upTo));
    if (rc == 0) {
        reserved_ = upTo;
        return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserved_ = std::numeric_limits<qint64>::max();  // no reservation here: write errors tell
        return true;
    }
    writeFailed(errno);
    return false;
}

bool SendJournal::start(const JournalHeader& h)
{
    close();
    failed_ = false;
    error_.clear();
    waiting_.clear();
    written_ = reserved_ = 0;
    const QByteArray name = QFile::encodeName(path_);
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = writeErrorText(QFileInfo(path_).absolutePath(),
                                QStringLiteral("Cannot create file %1. %2").arg(path_, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    const QByteArray header = jsonLine('h', QJsonObject{{"kind", h.kind},
                                                        {"resend", h.resend},
                                                        {"num", h.logNum},
                                                        {"matn", h.matn},
                                                        {"date", h.date},
                                                        {"time", h.time},
                                                        {"group", h.groupText}});
    if (!reserve(header.size() + kKeep + kChunk) || !line(header) || ::fdatasync(fd_) != 0) {
        if (!failed_)
            writeFailed(errno);
        ::close(fd_);
        fd_ = -1;
        QFile::remove(path_);  // nothing went out: nothing to replay
        return false;
    }
    sinceSync_.start();
    return true;
}

bool SendJournal::line(const QByteArray& text, bool keepOutcomeRoom)
{
    if (fd_ < 0)
        return false;
    // What waits goes first, in the same write when the room allows it.
    QByteArray bytes = text;
    if (!waiting_.isEmpty()) {
        const QByteArray before = std::exchange(waiting_, QByteArray());
        if (!keepOutcomeRoom || roomFor(before.size() + text.size(), true))
            bytes.prepend(before);
        else if (!line(before, false))
            return false;
    }
    const qint64 n = bytes.size();
    if (!failed_ && written_ + n + kKeep > reserved_)
        reserve(written_ + n + kKeep + kChunk);  // a failure leaves the room already reserved
    if (written_ + n + (keepOutcomeRoom ? kOutcomeRoom : 0) > reserved_) {
        writeFailed(ENOSPC);
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, size_t(left));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            writeFailed(errno);
            // A torn line is cut back, so that later lines still read.
            if (::ftruncate(fd_, off_t(written_)) == 0)
                ::lseek(fd_, off_t(written_), SEEK_SET);
            return false;
        }
        p += w;
        left -= w;
        written_ += w;
    }
    return true;
}

bool SendJournal::roomFor(qint64 n, bool keepOutcomeRoom)
{
    if (!failed_ && written_ + n + kKeep > reserved_)
        reserve(written_ + n + kKeep + kChunk);
    return written_ + n + (keepOutcomeRoom ? kOutcomeRoom : 0) <= reserved_;
}

void SendJournal::later(const QByteArray& text)
{
    if (fd_ >= 0)
        waiting_ += text;
}

void SendJournal::writeWaiting()
{
    if (!waiting_.isEmpty())
        line(QByteArray(), false);
}

void SendJournal::syncIfDue()
{
    if (fd_ < 0)
        return;
    if (syncer_)
        if (const int error = syncer_->takeError())
            writeFailed(error);
    if (sinceSync_.elapsed() >= kSyncEveryMs) {
        if (!syncer_)
            syncer_ = std::make_unique<Syncer>(fd_);
        syncer_->request();
        sinceSync_.restart();
    }
}

void SendJournal::group(const QString& gcode, const QString& gname, const QString& filterColumn,
                        const QString& monthDay, qint64 lastRowid)
{
    line(jsonLine('g', QJsonObject{{"gcode", gcode},
                                   {"gname", gname},
                                   {"column", filterColumn},
                                   {"monthDay", monthDay},
                                   {"last", QString::number(lastRowid)}}));
    syncIfDue();
}

void SendJournal::attempting(qint64 rowid)
{
    line(rowLine('a', rowid));
}

void SendJournal::sent(qint64 rowid)
{
    later(rowLine('s', rowid));
}

void SendJournal::sentAndDone(qint64 rowid)
{
    later(rowLine('s', rowid) + rowLine('d', rowid));
    syncIfDue();
}

void SendJournal::unknown(qint64 rowid)
{
    line(rowLine('u', rowid), false);
    if (fd_ >= 0)
        ::fdatasync(fd_);
}

void SendJournal::done(qint64 rowid)
{
    later(rowLine('d', rowid));
    syncIfDue();
}

void SendJournal::filesWritten()
{
    line("f\n", false);
}

void SendJournal::restRecorded()
{
    line("r\n", false);
    if (fd_ >= 0)
        ::fdatasync(fd_);
}

void SendJournal::outcome(const QString& pos, const QString& time, const QString& date)
{
    line(jsonLine('o', QJsonObject{{"pos", pos}, {"time", time}, {"date", date}}), false);
    if (fd_ >= 0)
        ::fdatasync(fd_);
}

void SendJournal::rowStored()
{
    line("w\n", false);
    close();
}

void SendJournal::finish()
{
    waiting_.clear();
    if (fd_ < 0)
        return;
    syncer_.reset();
    ::close(fd_);
    fd_ = -1;
    QFile::remove(path_);
}

QString replayedSendText(const ReplayedSend& r)
{
    QString text = QStringLiteral("ارسال قبلی «%1» با وضعیت «%2» در پیامهای ارسال شده ثبت گردید")
                       .arg(r.logNum, r.pos);
    if (r.listed > 0)
        text += QStringLiteral("\n%1 شماره به لیست شماره های ارسال نشده افزوده شد").arg(r.listed);
    return text;
}

bool replaySendJournal(Store& store, const QString& folder, QString* error, ReplayedSend* replayed)
{
    const QString path = folder + kJournalFile;
    QFile f(path);
    if (!f.exists())
        return false;
    if (!store.groupsOpen() || !store.messagesOpen()) {
        if (error)
            *error = store::kConnectionFailed;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QJsonObject header, group, outcome;
    // The current group: the last member whose attempt began, the members
    // whose attempts began and have neither "s", "u" nor "d" (several are under
    // way with several modems), and those that have one of them.
    qint64 attempted = 0;
    std::set<qint64> open, closed;
    std::set<qint64> reached;  // members that got the message or were left unknown
    bool filesWritten = false, restRecorded = false, rowStored = false;
    while (!f.atEnd()) {
        const QByteArray l = f.readLine();
        if (!l.endsWith('\n') || l.size() < 2)
            break;  // a torn last line
        const char tag = l.at(0);
        const QByteArray rest = l.mid(2).trimmed();
        if (tag == 'h') {
            header = QJsonDocument::fromJson(rest).object();
        } else if (tag == 'g') {
            group = QJsonDocument::fromJson(rest).object();
            attempted = 0;
            open.clear();
            closed.clear();
        } else if (tag == 'a') {
            attempted = std::max(attempted, rest.toLongLong());
            open.insert(rest.toLongLong());
        } else if (tag == 's' || tag == 'u' || tag == 'd') {
            open.erase(rest.toLongLong());
            closed.insert(rest.toLongLong());
            if (tag != 'd')
                reached.insert(rest.toLongLong());
        } else if (tag == 'f') {
            filesWritten = true;
        } else if (tag == 'r') {
            restRecorded = true;
        } else if (tag == 'w') {
            rowStored = true;
        } else if (tag == 'o') {
            outcome = QJsonDocument::fromJson(rest).object();
        }
    }
    f.close();
    if (header.isEmpty()) {
        // The send never began (its header did not reach the disk): nothing to log.
        QFile::remove(path);
        return false;
    }

    const QString kind = header.value("kind").toString();
    const QString date = header.value("date").toString();
    const QString time = header.value("time").toString();
    const QString matn = header.value("matn").toString();
    const bool resend = header.value("resend").toBool();
    ReplayedSend r;
    r.logNum = header.value("num").toString();
    if (!outcome.isEmpty()) {
        // The send ended in order; only its log row is missing.
        r.pos = outcome.value("pos").toString();
        const std::optional<qint64> row = store.insertSent(
            SentRow{r.logNum, outcome.value("time").toString(), outcome.value("date").toString(), r.pos, matn});
        if (!row) {
            if (error)
                *error = writeErrorText(folder, store.lastError());
            return false;
        }
        store.recipients().linkNewestOpenSend(*row);  // the send's recipients belong to this row
        QFile::remove(path);
        if (replayed)
            *replayed = r;
        return true;
    }
    r.pos = store::kSentFailed;
    QString listError;
    try {
        if (resend) {
            // The resend took each member out of the list after it reached
            // them; a kill may have come in between.
            for (const qint64 rowid : reached)
                if (!store.deleteRow(store::kUnsentTable, rowid))
                    listError = store.lastError();
            UnsentList list(store, folder);
            list.begin(date, time, false, matn);
            list.setCurrentGroup(header.value("group").toString());
            if (listError.isEmpty()) {
                if (list.rowCount() == 0)
                    list.clearAfterResend();
                else if (!reached.empty())
                    list.rewriteFiles();
            }
        } else if ((kind == QLatin1String("group") || kind == QLatin1String("all")) && !group.isEmpty()
                   && !restRecorded) {
            MemberCursor cursor(store.ADOConnection1());
            if (cursor.resume(group.value("gcode").toString(), group.value("column").toString(),
                              group.value("monthDay").toString(), open.empty() ? attempted : *open.begin() - 1,
                              group.value("last").toString().toLongLong())) {
                UnsentList list(store, folder);
                list.begin(date, time, kind == QLatin1String("all"), matn);
                list.setCurrentGroup(kind == QLatin1String("all") ? group.value("gname").toString()
                                                                   : header.value("group").toString());
                if (filesWritten)
                    list.assumeFilesWritten();  // the files of this send exist already
                // From the first member whose attempt did not finish (it may have
                // got nothing, or one part of a long text) on, but for those whose
                // attempts finished. Who is listed already (the send listed them
                // before it died) is not listed twice.
                const QStringList listedNums = store.memberNumbers(store::kUnsentTable).value_or(QStringList());
                const std::set<QString> listed(listedNums.begin(), listedNums.end());
                list.writeFiles();
                const bool batch = store.beginGroupsBatch();
                qint64 added = 0;
                CursorRow row;
                while (cursor.next(row))
                    if (!closed.count(row.rowid) && !listed.count(row.num) && list.record(row))
                        ++added;
                if (kind == QLatin1String("all")) {
                    // The groups an all-groups send had not reached, in the order it walks them.
                    GroupListModel* groups = store.ADOQuery1();
                    groups->refresh();
                    bool after = false;
                    for (int i = 0; i < groups->rowCount(); ++i) {
                        const Group g = groups->groupAt(i);
                        if (g.gcode == store::kUnsentTable)
                            continue;
                        if (!after) {
                            after = g.gcode == group.value("gcode").toString();
                            continue;
                        }
                        MemberCursor rest(store.ADOConnection1());
                        if (!rest.open(g.gcode, group.value("column").toString(), group.value("monthDay").toString()))
                            throw SendError(rest.errorText());
                        while (rest.next(row))
                            if (!listed.count(row.num) && list.record(row))
                                ++added;
                    }
                }
                if (batch && !store.commitGroupsBatch())
                    listError = store.lastError();
                else
                    r.listed = added;
                if (list.notStored() > 0 && listError.isEmpty())
                    listError = unsentNotStoredText(list.notStored(), list.notStoredError());
            }
        }
    } catch (const SendError& e) {
        listError = e.text();
    }
    if (!listError.isEmpty()) {
        // The journal stays: a later start lists again (nobody twice).
        if (error)
            *error = writeErrorText(folder, listError);
        return false;
    }
    if (rowStored) {
        QFile::remove(path);
        if (replayed)
            *replayed = r;
        return true;
    }
    QString spaced = date;
    spaced.replace(QLatin1Char('/'), QLatin1String(" / "));
    {
        // The list is done: from here on only the row is left (an outcome line,
        // so that a later start does not list anyone again).
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
            out.write(jsonLine('o', QJsonObject{{"pos", r.pos}, {"time", time}, {"date", spaced}}));
            out.flush();
            ::fdatasync(out.handle());
        }
    }
    const std::optional<qint64> row = store.insertSent(SentRow{r.logNum, time, spaced, store::kSentFailed, matn});
    if (!row) {
        if (error)
            *error = writeErrorText(folder, store.lastError());
        return false;
    }
    store.recipients().linkNewestOpenSend(*row);  // the send's recipients belong to this row
    QFile::remove(path);
    if (replayed)
        *replayed = r;
    return true;
}

}  // namespace varkul::sending
