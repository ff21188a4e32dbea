#include "SendJournal.h"

#include "MemberCursor.h"
#include "Store.h"
#include "UnsentList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace varkul::sending {

namespace {
constexpr qint64 kSyncEveryMs = 1000;

QByteArray jsonLine(char tag, const QJsonObject& o)
{
    return QByteArray(1, tag) + ' ' + QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
}  // namespace

SendJournal::SendJournal(const QString& folder) : path_(folder + kJournalFile) {}

SendJournal::~SendJournal()
{
    close();
}

void SendJournal::close()
{
    if (fd_ < 0)
        return;
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

bool SendJournal::start(const JournalHeader& h)
{
    close();
    const QByteArray name = QFile::encodeName(path_);
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = QStringLiteral("Cannot create file %1. %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    line(jsonLine('h', QJsonObject{{"kind", h.kind},
                                   {"resend", h.resend},
                                   {"num", h.logNum},
                                   {"matn", h.matn},
                                   {"date", h.date},
                                   {"time", h.time},
                                   {"group", h.groupText}}));
    ::fdatasync(fd_);
    sinceSync_.start();
    return true;
}

void SendJournal::line(const QByteArray& bytes)
{
    if (fd_ < 0)
        return;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // a full disk costs the journal, not the send
        }
        p += n;
        left -= n;
    }
}

void SendJournal::syncIfDue()
{
    if (fd_ >= 0 && sinceSync_.elapsed() >= kSyncEveryMs) {
        ::fdatasync(fd_);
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
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "a %lld\n", static_cast<long long>(rowid));
    line(QByteArray(buf, n));
}

void SendJournal::done(qint64 rowid)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "d %lld\n", static_cast<long long>(rowid));
    line(QByteArray(buf, n));
    syncIfDue();
}

void SendJournal::filesWritten()
{
    line("f\n");
}

void SendJournal::restRecorded()
{
    line("r\n");
    ::fdatasync(fd_);
}

void SendJournal::outcome(const QString& pos, const QString& time, const QString& date)
{
    line(jsonLine('o', QJsonObject{{"pos", pos}, {"time", time}, {"date", date}}));
    if (fd_ >= 0)
        ::fdatasync(fd_);
}

void SendJournal::finish()
{
    if (fd_ < 0)
        return;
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
    qint64 attempted = 0;
    bool filesWritten = false, restRecorded = false;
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
        } else if (tag == 'a') {
            attempted = rest.toLongLong();
        } else if (tag == 'f') {
            filesWritten = true;
        } else if (tag == 'r') {
            restRecorded = true;
        } else if (tag == 'o') {
            outcome = QJsonDocument::fromJson(rest).object();
        }
    }
    f.close();
    if (header.isEmpty()) {
        QFile::remove(path);
        return true;
    }

    const QString kind = header.value("kind").toString();
    const QString date = header.value("date").toString();
    const QString time = header.value("time").toString();
    ReplayedSend r;
    r.logNum = header.value("num").toString();
    if (!outcome.isEmpty()) {
        // The send ended in order; only its log row is missing.
        r.pos = outcome.value("pos").toString();
        if (!store.appendSent(SentRow{r.logNum, outcome.value("time").toString(), outcome.value("date").toString(),
                                      r.pos, header.value("matn").toString()})) {
            if (error)
                *error = store.lastError();
            return false;
        }
        QFile::remove(path);
        if (replayed)
            *replayed = r;
        return true;
    }
    r.pos = store::kSentFailed;
    if ((kind == QLatin1String("group") || kind == QLatin1String("all")) && !header.value("resend").toBool()
        && !group.isEmpty() && !restRecorded) {
        MemberCursor cursor(store.ADOConnection1());
        if (cursor.resume(group.value("gcode").toString(), group.value("column").toString(),
                          group.value("monthDay").toString(), attempted,
                          group.value("last").toString().toLongLong())) {
            UnsentList list(store, folder);
            list.begin(date, time, kind == QLatin1String("all"), header.value("matn").toString());
            list.setCurrentGroup(kind == QLatin1String("all") ? group.value("gname").toString()
                                                               : header.value("group").toString());
            if (filesWritten)
                list.assumeFilesWritten();  // the files of this send exist already
            try {
                r.listed = list.recordRest(cursor, std::numeric_limits<qint64>::max()) - list.notStored();
                if (list.notStored() > 0 && error)
                    *error = unsentNotStoredText(list.notStored(), list.notStoredError());
            } catch (const SendError& e) {
                if (error)
                    *error = e.text();
            }
        }
    }
    QString spaced = date;
    spaced.replace(QLatin1Char('/'), QLatin1String(" / "));
    store.appendSent(SentRow{r.logNum, time, spaced, store::kSentFailed, header.value("matn").toString()});
    QFile::remove(path);
    if (replayed)
        *replayed = r;
    return true;
}

}  // namespace varkul::sending
