/*
 * Keeps incoming SMS parts until they are stored as rows of the reci table, and logs calls.
 * OnNewSMSReceived durably appends each part to a journal and records its seen key before
 * returning, then merges it into a message by sender and concatenation reference and restarts the
 * merge timer. When the timer ends, another sender arrives or the wait timer fires, sabre writes
 * an "@" mark, inserts or replaces rows for due messages, and rewrites the journal to what is
 * left. replayJournal rebuilds m_messages from that journal at start, using "!" records and the
 * last mark so rows already written are neither lost nor stored twice. m_messages, the journal and
 * the seen file are the state these steps share.
 */
#include "Incoming.h"

#include "BlockList.h"
#include "FileLimits.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varkul::incoming {

namespace {

struct ConcatInfo {
    QString reference;
    int part = 0;
    int total = 0;
    bool valid = false;
};

// "reference,part,total" with part between 1 and total.
ConcatInfo parseConcat(const QString& info)
{
    // Example: "17,2,3" gives reference "17", part 2 and total 3; "17,4,3", "17,0,3" or "17,2"
    // stays invalid.
    const QStringList f = info.split(QLatin1Char(','));
    ConcatInfo c;
    if (f.size() != 3)
        return c;
    bool okPart = false, okTotal = false;
    c.part = f.at(1).trimmed().toInt(&okPart);
    c.total = f.at(2).trimmed().toInt(&okTotal);
    c.reference = f.at(0).trimmed();
    c.valid = okPart && okTotal && c.part >= 1 && c.part <= c.total && !c.reference.isEmpty();
    return c;
}

// A journal line: the three texts as base64 of their UTF-16, so every
// character (line breaks, lone surrogates) survives.
QByteArray encodeField(const QString& s)
{
    // Two bytes per UTF-16 unit in host byte order, then base64, so a field holds no space or line
    // break to upset the split in replayJournal.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toBase64();
}

QString decodeField(const QByteArray& b64)
{
    const QByteArray raw = QByteArray::fromBase64(b64);
    // An odd trailing byte is dropped by the division by two.
    return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
}

// A part: "<number> <text> <concat> <arrival ms> <centre's time stamp>".
QByteArray journalLine(const Part& p)
{
    // Single spaces separate the fields; replayJournal accepts three to five of them, so a line
    // without arrival time or time stamp still loads.
    return encodeField(p.number) + ' ' + encodeField(p.text) + ' ' + encodeField(p.concat) + ' '
           + QByteArray::number(p.arrived) + ' ' + encodeField(p.time) + '\n';
}

// Appends bytes and waits until they are on the disk. A write that fails is
// cut back off, so no half line is left for the next one to join.
bool appendDurably(const QString& path, const QByteArray& bytes, QString* reason)
{
    // O_APPEND places each write at the file's end; the file is created with mode 0644 when
    // missing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    // The size before writing is what a failed write is cut back to; it is -1 when fstat fails,
    // and then nothing is cut.
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    qsizetype done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is retried; a write of zero bytes is treated as a full
        // disk.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (err == 0 && ::fdatasync(fd) != 0)
        err = errno;
    // The shortened length is flushed too; its result is not checked, since the call already
    // reports failure.
    if (err != 0 && before >= 0 && ::ftruncate(fd, before) == 0)
        ::fdatasync(fd);
    ::close(fd);
    if (err != 0)
        *reason = QString::fromLocal8Bit(std::strerror(err));
    return err == 0;
}

// The operator's text for a row that could not be stored.
QString storeErrorText(const Store& store, const QString& error)
{
    // Either the database error text or a check of the disk holding the messages file selects the
    // full-disk text; any other error follows the connection-failed text.
    if (error.contains(QLatin1String("disk is full"), Qt::CaseInsensitive) || files::diskFull(store.messagesFile()))
        return files::diskFullText(store.messagesFile());
    return store::kConnectionFailed + QStringLiteral("\n\n") + error;
}

const QString kNotRecorded = QStringLiteral("پیام دریافتی ثبت نشد و در مودم باقی ماند");

// A long message stored incomplete: "! <rowid> <number> <reference> <total> <text of the row>".
QByteArray rowLine(qint64 rowid, const QString& number, const QString& reference, int total, const QString& text)
{
    // The leading "!" and exactly six fields set this record apart from a part line, which has
    // three to five.
    return "! " + QByteArray::number(rowid) + ' ' + encodeField(number) + ' ' + encodeField(reference) + ' '
           + QByteArray::number(total) + ' ' + encodeField(text) + '\n';
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The mark a store step leaves before it writes rows: "@ <largest rowid of reci>".
QByteArray markLine(qint64 lastRowid)
{
    // replayJournal keeps the last such mark and matches rows of reci above it against buffered
    // messages.
    return "@ " + QByteArray::number(lastRowid) + '\n';
}

}  // namespace

// No time stamp gives an empty key, and such parts are never checked against seen keys. Otherwise
// SHA-256 over number, time, concat and text, each as UTF-16 bytes followed by two zero bytes, cut
// to 18 bytes whose base64 is always 24 characters, the only line length seen() accepts from the
// file.
QByteArray seenKey(const Part& part)
{
    if (part.time.isEmpty())
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString* s : {&part.number, &part.time, &part.concat, &part.text}) {
        h.addData(QByteArrayView(reinterpret_cast<const char*>(s->utf16()), s->size() * 2));
        h.addData(QByteArrayView("\0", 2));
    }
    return h.result().left(18).toBase64();
}

QString joinParts(const QList<Part>& parts)
{
    // Segments in order of first arrival: one per concatenation reference, one
    // per part without (valid) concatenation information.
    struct Segment {
        QString reference;
        QList<std::pair<int, QString>> parts;  // (part number, text)
    };
    QList<Segment> segments;
    for (const Part& p : parts) {
        const ConcatInfo c = parseConcat(p.concat);
        if (c.valid) {
            auto it = std::find_if(segments.begin(), segments.end(),
                                   [&](const Segment& s) { return s.reference == c.reference; });
            if (it != segments.end()) {
                it->parts.append({c.part, p.text});
                continue;
            }
        }
        // A part without valid concat, or the first one with a new reference, opens its own
        // segment; parts without valid concat get part number 0.
        segments.append({c.valid ? c.reference : QString(), {{c.valid ? c.part : 0, p.text}}});
    }
    QString text;
    for (Segment& s : segments) {
        // Stable sort keeps arrival order among equal numbers. Example: parts 3, plain, 1, 2 under
        // reference 17 join as 1, 2, 3, then the plain text, because segments keep first-arrival
        // order.
        std::stable_sort(s.parts.begin(), s.parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& part : s.parts)
            text += part.second;
    }
    return text;
}

QString incompleteNote(const QList<int>& missing, int total)
{
    QStringList numbers;
    for (int n : missing)
        numbers << QString::number(n);
    // One missing part takes the singular word, several the plural joined with a zero-width
    // non-joiner; the numbers are separated by the Persian comma.
    const QString which = missing.size() == 1 ? QStringLiteral("بخش ") : QStringLiteral("بخش") + QChar(0x200C) + QStringLiteral("های ");
    return QStringLiteral("[پیام ناقص: ") + which + numbers.join(QStringLiteral("، ")) + QStringLiteral(" از ")
           + QString::number(total) + QStringLiteral(" نرسیده است]");
}

// Without concatenation a message is whole at once; otherwise its distinct part numbers, each
// within 1..total by parseConcat, are counted against total.
bool Incoming::Message::whole() const
{
    if (total == 0)
        return true;
    QSet<int> have;
    for (const Part& p : parts)
        have.insert(parseConcat(p.concat).part);
    return have.size() == total;
}

// The merge timer is single-shot with the merge window as interval and ends in Timer7Timer;
// m_waitTimer, armed by scheduleWait, fires when the oldest incomplete message has waited long
// enough.
Incoming::Incoming(Store& store, QTimer& timer, std::function<Stamp()> stamp, int mergeWindowMs, QObject* parent)
    : QObject(parent), m_store(store), m_timer(timer), m_stamp(std::move(stamp)), m_mergeWindowMs(mergeWindowMs)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(mergeWindowMs);
    connect(&m_timer, &QTimer::timeout, this, &Incoming::Timer7Timer);
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        // While the merge window runs, its end stores what is due.
        if (!m_timer.isActive())
            sabre();
    });
}

QString Incoming::journalPath() const
{
    return m_store.folder() + kJournalFile;
}

QString Incoming::seenPath() const
{
    return m_store.folder() + kSeenFile;
}

// The seen file is read on the first query only; lines of exactly 24 bytes are taken, each once,
// in file order so the oldest can be trimmed first.
bool Incoming::seen(const QByteArray& key)
{
    if (!m_seenLoaded) {
        m_seenLoaded = true;
        QByteArray bytes;
        if (files::readRegular(seenPath(), files::kTextFileLimit, bytes) == files::ReadStatus::Ok)
            for (const QByteArray& line : bytes.split('\n'))
                if (line.size() == 24 && !m_seen.contains(line)) {
                    m_seen.insert(line);
                    m_seenOrder.append(line);
                }
    }
    return m_seen.contains(key);
}

bool Incoming::seenAppend(const QByteArray& key)
{
    // Empty keys and keys already known need no write and count as success.
    if (key.isEmpty() || seen(key))
        return true;
    m_seen.insert(key);
    m_seenOrder.append(key);
    // With kSeenKept as N, reaching 2N + 1 keys drops the oldest N + 1 and rewrites the file whole
    // with QSaveFile; the new key is in it, so a committed rewrite skips the append.
    if (m_seenOrder.size() > 2 * kSeenKept) {
        // Only the newest keys matter: a modem holds a few hundred messages at most.
        const QList<QByteArray> dropped = m_seenOrder.first(m_seenOrder.size() - kSeenKept);
        m_seenOrder.remove(0, dropped.size());
        for (const QByteArray& k : dropped)
            m_seen.remove(k);
        QSaveFile f(seenPath());
        if (f.open(QIODevice::WriteOnly)) {
            for (const QByteArray& k : std::as_const(m_seenOrder))
                f.write(k + '\n');
            if (f.commit())
                return true;
        }
    }
    QString reason;
    // Reached for each new key below the limit, and also when the rewrite above fails.
    return appendDurably(seenPath(), key + '\n', &reason);
}

int Incoming::unstoredCount() const
{
    // A rowid of 0 marks a message that has no row yet.
    return int(std::count_if(m_messages.begin(), m_messages.end(), [](const Message& m) { return m.rowid == 0; }));
}

int Incoming::waitingCount() const
{
    return int(std::count_if(m_messages.begin(), m_messages.end(), [](const Message& m) { return !m.whole(); }));
}

QString Incoming::rowText(const Message& m) const
{
    const QString text = joinParts(m.parts);
    if (m.whole())
        return text;
    QSet<int> have;
    for (const Part& p : m.parts)
        have.insert(parseConcat(p.concat).part);
    QList<int> missing;
    for (int n = 1; n <= m.total; ++n)
        if (!have.contains(n))
            missing << n;
    return text + u'\n' + incompleteNote(missing, m.total);
}

// Searches newest first for an open message with the same sender, reference and total. A part
// number that message already holds closes it and starts a new message, so a reused reference
// never mixes two texts. Returns the index of the message the part joined.
qsizetype Incoming::addPart(const Part& part)
{
    const ConcatInfo c = parseConcat(part.concat);
    if (c.valid) {
        for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
            Message& m = m_messages[i];
            if (m.closed || m.total != c.total || m.number != part.number || m.reference != c.reference)
                continue;
            const bool repeated = std::any_of(m.parts.begin(), m.parts.end(),
                                              [&](const Part& p) { return parseConcat(p.concat).part == c.part; });
            if (!repeated) {
                m.parts.append(part);
                return i;
            }
            m.closed = true;  // the sender reused the reference: a new message begins
            break;
        }
    }
    Message m;
    m.parts = {part};
    m.number = part.number;
    if (c.valid) {
        m.reference = c.reference;
        m.total = c.total;
    }
    m_messages.append(m);
    return m_messages.size() - 1;
}

// A stored row is due again only when its text would change; an unstored message is due when
// whole, when closed, or m_incompleteWaitMs after its last part.
bool Incoming::due(const Message& m, qint64 now) const
{
    if (m.rowid != 0)
        return rowText(m) != m.storedText;
    return m.whole() || m.closed || now - m.lastArrived() >= m_incompleteWaitMs;
}

bool Incoming::OnNewSMSReceived(const QString& number, const QString& text, const QString& concat,
                                const QString& time)
{
    // Arrival uses this process's clock; the centre's time stamp goes into time.
    const qint64 now = nowMs();
    Part part{number, text, concat, now, time};
    const QByteArray key = seenKey(part);
    if (!key.isEmpty()) {
        // Taken before (a copy the modem kept after a kill or a refused delete): let it go.
        const bool held = std::any_of(m_messages.begin(), m_messages.end(), [&](const Message& m) {
            return std::any_of(m.parts.begin(), m.parts.end(), [&](const Part& p) { return seenKey(p) == key; });
        });
        // A key held by a buffered part or found in the seen file means a repeat, answered true
        // without storing it again.
        if (held || seen(key))
            return true;
    }
    // While the merge timer runs, one sender's parts gather; a different sender, or a whole
    // unstored message older than a full window, makes sabre store what is due before this part is
    // added.
    if (m_timer.isActive()) {
        // Another sender, or a whole message that has waited a full window: store first.
        const bool waited = std::any_of(m_messages.begin(), m_messages.end(), [&](const Message& m) {
            return m.rowid == 0 && m.whole() && now - m.lastArrived() >= m_mergeWindowMs;
        });
        if (number != PendingSender || waited)
            sabre();
    }
    // Durable before the handler returns (the modem's copy may go right after).
    const bool durable = journalAppend(part);
    // sabre adds seen keys for parts whose journal write failed once their row is stored.
    part.journalled = durable;
    if (durable)
        seenAppend(key);  // failing, a copy the modem keeps may come once more; never lost
    const qsizetype at = addPart(part);
    ReceivedText = joinParts(m_messages.at(at).parts);
    // Stop and start moves the window's end to a full interval after this part.
    m_timer.stop();
    m_timer.start();
    PendingSender = number;
    LastSender = number;
    scheduleWait();
    emit partReceived();
    // False means the part is only in memory until sabre stores it.
    return durable;
}

void Incoming::OnNewCall(const QString& number)
{
    const qint64 now = nowMs();
    // Rings from one number within kCallGapMs of the previous ring count as one call; each ring
    // moves the reference time, so a long ringing series stays one call.
    const bool sameCall = number == m_lastCaller && m_lastRing != 0 && now - m_lastRing <= kCallGapMs;
    m_lastCaller = number;
    m_lastRing = now;
    if (sameCall)
        return;
    emit callReceived(number);
    const Stamp stamp = m_stamp();
    // The messages database is opened on demand; failing to open it or to append the call is told
    // once.
    if ((!m_store.messagesOpen() && !m_store.openMessages()) || !m_store.appendCall(number, stamp.time, stamp.date))
        tellOnce(storeErrorText(m_store, m_store.lastError()));
}

// The merge window has ended: what is due is stored and the pending sender forgotten, so the next
// part opens a new window.
void Incoming::Timer7Timer()
{
    m_timer.stop();
    sabre();
    PendingSender.clear();
}

// Only a row whose text matches an opt-out word from the folder's block-list settings adds its
// sender; Added emits optedOut, Failed logs a warning, and any other result does nothing.
void Incoming::optOut(const ReceivedRow& row)
{
    if (!blocklist::isOptOut(row.matn, blocklist::settings(m_store.folder()).words))
        return;
    BlockList list(m_store);
    const BlockList::Added added = m_store.groupsOpen()
                                       ? list.add(row.num, blocklist::kByReply, row.date + u' ' + row.time, row.matn)
                                       : BlockList::Added::Failed;
    if (added == BlockList::Added::Added)
        emit optedOut(row.num);
    else if (added == BlockList::Added::Failed)
        qWarning("varkul: %s asked not to get messages, but the block list cannot be written: %s",
                 qPrintable(row.num), qPrintable(m_store.groupsOpen() ? list.lastError()
                                                                     : QStringLiteral("the groups database is closed")));
}

// Stores each due message as a row. A mark with reci's largest rowid goes into the journal first;
// then each message is inserted, or its incomplete row replaced. Whole messages leave memory, and
// incomplete ones keep their rowid and get a "!" record. The journal is then emptied or rewritten
// to what remains, and m_inserted counts the new rows for replayJournal.
bool Incoming::sabre()
{
    m_inserted = 0;
    const qint64 now = nowMs();
    QString error;
    bool changed = false;
    const bool anyDue = std::any_of(m_messages.begin(), m_messages.end(), [&](const Message& m) { return due(m, now); });
    if (anyDue) {
        if (!m_store.messagesOpen() && !m_store.openMessages())
            error = storeErrorText(m_store, m_store.lastError());
        else if (const std::optional<qint64> last = m_store.lastRowid(QStringLiteral("reci")))
            journalWrite(markLine(*last));  // without it a replay may store a message twice, never lose one
        else
            error = storeErrorText(m_store, m_store.lastError());
    }
    // The first error ends the loop; messages not yet reached stay for the next step, and the
    // index only advances past messages that stay in the list.
    for (qsizetype i = 0; i < m_messages.size() && anyDue && error.isEmpty();) {
        Message& m = m_messages[i];
        if (!due(m, now)) {
            ++i;
            continue;
        }
        // Without a stamp function the row gets an empty time and date.
        const Stamp s = m_stamp ? m_stamp() : Stamp{};
        ReceivedRow row;
        row.num = m.number;
        row.time = s.time;
        row.date = s.date;
        row.matn = rowText(m);
        std::optional<qint64> rowid;
        if (m.rowid != 0) {
            // Completed in place; a row the operator deleted meanwhile is stored anew.
            const std::optional<int> replaced = m_store.replaceReceivedText(m.rowid, m.number, {m.storedText, row.matn},
                                                                            row.matn);
            // No value is an error; a count above zero keeps the existing row, otherwise a new row
            // is inserted below.
            if (!replaced) {
                error = storeErrorText(m_store, m_store.lastError());
                break;
            }
            if (*replaced > 0)
                rowid = m.rowid;
        }
        if (!rowid) {
            rowid = m_store.insertReceived(row);
            if (!rowid) {
                error = storeErrorText(m_store, m_store.lastError());
                break;
            }
            ++m_inserted;
        }
        changed = true;
        // Parts the journal could not take are in the row now: their modem copies
        // (raised again at the next connect) are let go then.
        for (const Part& p : std::as_const(m.parts))
            if (!p.journalled)
                seenAppend(seenKey(p));
        emit stored(row);
        optOut(row);
        // The index stays, since removal moves the next message into its place.
        if (m.whole()) {
            m_messages.remove(i);
            continue;
        }
        // A later part then replaces this row instead of adding one, and the "!" record lets a
        // replay find the row again.
        m.rowid = *rowid;
        m.storedText = row.matn;
        journalWrite(rowLine(m.rowid, m.number, m.reference, m.total, m.storedText));
        ++i;
    }
    // A row stored incomplete is completed for a while, and not when its reference was reused.
    const qsizetype before = m_messages.size();
    // Incomplete rows leave memory once their message is closed or kCompleteLaterMs has passed
    // since its last part, unless a new part makes them due.
    m_messages.removeIf([&](const Message& m) {
        return m.rowid != 0 && (m.closed || now - m.lastArrived() >= kCompleteLaterMs) && !due(m, now);
    });
    changed = changed || m_messages.size() != before;
    PendingSender.clear();
    if (m_messages.isEmpty())
        QFile::resize(journalPath(), 0);  // cheaper than unlinking; empty means nothing unstored
    else if (changed)
        journalRewrite();
    scheduleWait();
    // Success clears m_told, so the next failure is told again.
    if (error.isEmpty()) {
        m_told = false;
        return true;
    }
    // Kept for the next step: the merge timer runs again for it (and the
    // close stores it, since the timer runs).
    m_timer.stop();
    m_timer.start();
    tellOnce(error);
    return false;
}

// Arms m_waitTimer for the earliest moment an unstored, incomplete, open message reaches
// m_incompleteWaitMs. Example: last part at 1 000 ms with a 5 000 ms wait, checked at 4 000 ms,
// starts it for 2 000 ms; a moment already past fires at once.
void Incoming::scheduleWait()
{
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Message& m : std::as_const(m_messages))
        if (m.rowid == 0 && !m.whole() && !m.closed)
            earliest = std::min(earliest, m.lastArrived() + m_incompleteWaitMs);
    if (earliest == std::numeric_limits<qint64>::max()) {
        m_waitTimer.stop();
        return;
    }
    const qint64 left = std::clamp<qint64>(earliest - nowMs(), 0, std::numeric_limits<int>::max());
    m_waitTimer.start(int(left));
}

// Rebuilds unstored messages from the journal at start. Part lines pass through addPart again, "!"
// records reattach rowids, and rows after the last "@" mark are matched rather than stored twice.
// The journal is then rewritten and sabre stores what is due; the result is the rows that sabre
// inserted.
int Incoming::replayJournal()
{
    // Only a regular file within its limit: a FIFO or a device there never holds up the start.
    QByteArray bytes;
    QString refused;
    switch (files::readRegular(journalPath(), kJournalLimit, bytes, &refused)) {
    case files::ReadStatus::Ok:
        break;
    case files::ReadStatus::Missing:
        return 0;
    case files::ReadStatus::NotRegular:
    case files::ReadStatus::TooLarge:
    case files::ReadStatus::Failed:
        tellOnce(refused);
        return 0;
    }
    QBuffer f(&bytes);
    f.open(QIODevice::ReadOnly);
    // Messages already in memory are set aside, so journal parts are matched among themselves
    // first.
    const QList<Message> current = std::exchange(m_messages, {});
    std::optional<qint64> mark;  // the last store step's mark
    const qint64 now = nowMs();
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            continue;  // a line cut short by a crash
        line.chop(1);
        const QList<QByteArray> fields = line.split(' ');
        // Each "@" line replaces the previous one, so the last store step's mark wins.
        if (fields.size() == 2 && fields.at(0) == "@") {
            bool ok = false;
            const qint64 rowid = fields.at(1).toLongLong(&ok);
            if (ok)
                mark = rowid;
        } else if (fields.size() == 6 && fields.at(0) == "!") {
            bool okRow = false, okTotal = false;
            const qint64 rowid = fields.at(1).toLongLong(&okRow);
            const QString number = decodeField(fields.at(2)), reference = decodeField(fields.at(3));
            const int total = fields.at(4).toInt(&okTotal);
            const QString text = decodeField(fields.at(5));
            // The message whose text the row holds; else the last one still open under that reference.
            Message* target = nullptr;
            for (Message& m : m_messages)
                if (okRow && m.rowid == rowid)
                    target = &m;  // a later record of the same row
            // Next choice: an unstored message with the same sender, reference and total whose
            // current text equals the recorded one; last, the newest one still open.
            for (qsizetype i = m_messages.size() - 1; !target && okRow && okTotal && i >= 0; --i) {
                Message& m = m_messages[i];
                if (m.number != number || m.reference != reference || m.total != total || m.rowid != 0)
                    continue;
                if (rowText(m) == text) {
                    target = &m;
                    break;
                }
            }
            for (qsizetype i = m_messages.size() - 1; !target && okRow && okTotal && i >= 0; --i) {
                Message& m = m_messages[i];
                if (m.number == number && m.reference == reference && m.total == total && m.rowid == 0 && !m.closed)
                    target = &m;
            }
            // A record that matches no message is not kept.
            if (target) {
                target->rowid = rowid;
                target->storedText = text;
            }
        } else if (fields.size() >= 3 && fields.size() <= 5) {
            // Arrival falls back to now when the field is missing or not positive, so such a part
            // waits a full interval again.
            Part p{decodeField(fields.at(0)), decodeField(fields.at(1)), decodeField(fields.at(2)), now};
            bool ok = false;
            const qint64 arrived = fields.size() >= 4 ? fields.at(3).toLongLong(&ok) : 0;
            if (ok && arrived > 0)
                p.arrived = arrived;
            if (fields.size() == 5)
                p.time = decodeField(fields.at(4));
            addPart(p);
        }
    }
    f.close();
    // The rows after the mark hold messages a killed store step wrote: they are not stored again.
    if (mark && !m_messages.isEmpty() && (m_store.messagesOpen() || m_store.openMessages())) {
        const auto rows = m_store.readRows(QStringLiteral("reci"), {QStringLiteral("num"), QStringLiteral("matn")},
                                           *mark + 1, std::numeric_limits<qint64>::max());
        // A failed read counts as no rows. Each row after the mark removes the first unstored
        // message with the same number and text when whole, or ties an incomplete one to that row.
        for (const TableRow& row : rows ? *rows : QList<TableRow>{}) {
            const QString num = row.values.value(0).toString(), matn = row.values.value(1).toString();
            for (qsizetype i = 0; i < m_messages.size(); ++i) {
                Message& m = m_messages[i];
                if (m.rowid != 0 || m.number != num || rowText(m) != matn)
                    continue;
                if (m.whole()) {
                    m_messages.remove(i);
                } else {
                    m.rowid = row.rowid;
                    m.storedText = matn;
                }
                break;
            }
        }
    }
    // Messages held before the replay follow the journal's.
    m_messages += current;
    if (!m_messages.isEmpty())
        journalRewrite();  // the marks and records a killed run left go
    // sabre empties or rewrites the journal again and sets m_inserted.
    sabre();
    return m_inserted;
}

// A failure tells the operator once that the message stayed on the modem, with the file error.
bool Incoming::journalAppend(const Part& part)
{
    QString error;
    if (journalWrite(journalLine(part), &error))
        return true;
    tellOnce(kNotRecorded + u'\n' + error);
    return false;
}

// A failure becomes the file-limits text naming the journal path and the size of the line.
bool Incoming::journalWrite(const QByteArray& line, QString* error)
{
    QString reason;
    if (appendDurably(journalPath(), line, &reason))
        return true;
    if (error)
        *error = files::writeFailedText(journalPath(), reason, line.size());
    return false;
}

// Writes each buffered part, and after each stored incomplete message its "!" record, through
// QSaveFile, so a crash leaves either the old journal or the new. No "@" mark is written.
bool Incoming::journalRewrite()
{
    QSaveFile f(journalPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const Message& m : std::as_const(m_messages)) {
        for (const Part& p : m.parts)
            f.write(journalLine(p));
        if (m.rowid != 0)
            f.write(rowLine(m.rowid, m.number, m.reference, m.total, m.storedText));
    }
    return f.commit();
}

// Only the first error since the last successful sabre is signalled.
void Incoming::tellOnce(const QString& error)
{
    if (m_told)
        return;
    m_told = true;
    emit storeFailed(error);
}

}  // namespace varkul::incoming
