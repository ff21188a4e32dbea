#include "Incoming.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>

namespace varkul::incoming {

namespace {

struct ConcatInfo {
    QString reference;
    int part = 0;
    bool valid = false;
};

// "reference,part,total" with part between 1 and total.
ConcatInfo parseConcat(const QString& info)
{
    const QStringList f = info.split(QLatin1Char(','));
    ConcatInfo c;
    if (f.size() != 3)
        return c;
    bool okPart = false, okTotal = false;
    c.part = f.at(1).trimmed().toInt(&okPart);
    const int total = f.at(2).trimmed().toInt(&okTotal);
    c.reference = f.at(0).trimmed();
    c.valid = okPart && okTotal && c.part >= 1 && c.part <= total && !c.reference.isEmpty();
    return c;
}

// A journal line: the three texts as base64 of their UTF-16, so every
// character (line breaks, lone surrogates) survives.
QByteArray encodeField(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toBase64();
}

QString decodeField(const QByteArray& b64)
{
    const QByteArray raw = QByteArray::fromBase64(b64);
    return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
}

QByteArray journalLine(const Part& p)
{
    return encodeField(p.number) + ' ' + encodeField(p.text) + ' ' + encodeField(p.concat) + '\n';
}

// The mark a store step leaves before it writes rows: "@ <largest rowid of reci>".
QByteArray markLine(qint64 lastRowid)
{
    return "@ " + QByteArray::number(lastRowid) + '\n';
}

}  // namespace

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
        segments.append({c.valid ? c.reference : QString(), {{c.valid ? c.part : 0, p.text}}});
    }
    QString text;
    for (Segment& s : segments) {
        std::stable_sort(s.parts.begin(), s.parts.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& part : s.parts)
            text += part.second;
    }
    return text;
}

QList<QList<Part>> groupBySender(const QList<Part>& parts)
{
    QList<QList<Part>> messages;
    for (const Part& p : parts) {
        if (messages.isEmpty() || messages.last().first().number != p.number)
            messages.append(QList<Part>{});
        messages.last().append(p);
    }
    return messages;
}

Incoming::Incoming(Store& store, QTimer& timer, std::function<Stamp()> stamp, int mergeWindowMs, QObject* parent)
    : QObject(parent), m_store(store), m_timer(timer), m_stamp(std::move(stamp))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(mergeWindowMs);
    connect(&m_timer, &QTimer::timeout, this, &Incoming::Timer7Timer);
}

QString Incoming::journalPath() const
{
    return m_store.folder() + kJournalFile;
}

bool Incoming::OnNewSMSReceived(const QString& number, const QString& text, const QString& concat)
{
    const Part part{number, text, concat};
    if (!m_open || number != PendingSender) {
        if (m_timer.isActive())
            sabre();
        m_messages.append(QList<Part>{part});
        m_open = true;
    } else {
        m_messages.last().append(part);
    }
    // Durable before the handler returns (the modem's copy may go right after).
    const bool durable = journalAppend(part);
    ReceivedText = joinParts(m_messages.last());
    m_timer.stop();
    m_timer.start();
    PendingSender = number;
    LastSender = number;
    emit partReceived();
    return durable;
}

void Incoming::Timer7Timer()
{
    m_timer.stop();
    sabre();
    PendingSender.clear();
}

bool Incoming::sabre()
{
    int storedCount = 0;
    QString error;
    if (!m_messages.isEmpty()) {
        if (!m_store.messagesOpen() && !m_store.openMessages())
            error = m_store.lastError();
        else if (const std::optional<qint64> last = m_store.lastRowid(QStringLiteral("reci")))
            journalWrite(markLine(*last));  // without it a replay may store a message twice, never lose one
        else
            error = m_store.lastError();
    }
    for (const QList<Part>& message : std::as_const(m_messages)) {
        if (!error.isEmpty())
            break;
        const Stamp s = m_stamp ? m_stamp() : Stamp{};
        ReceivedRow row;
        row.num = message.first().number;
        row.time = s.time;
        row.date = s.date;
        row.matn = joinParts(message);
        if (!m_store.appendReceived(row)) {
            error = m_store.lastError();
            break;
        }
        ++storedCount;
        emit stored(row);
    }
    m_messages.remove(0, storedCount);
    PendingSender.clear();
    m_open = false;
    if (storedCount > 0 || m_messages.isEmpty()) {
        if (m_messages.isEmpty())
            QFile::resize(journalPath(), 0);  // cheaper than unlinking; empty means nothing unstored
        else
            journalRewrite();
    }
    if (m_messages.isEmpty()) {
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

int Incoming::replayJournal()
{
    QFile f(journalPath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QList<Part> parts;
    std::optional<qint64> mark;  // the last store step's mark
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            continue;  // a line cut short by a crash
        line.chop(1);
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields.at(0) == "@") {
            bool ok = false;
            const qint64 rowid = fields.at(1).toLongLong(&ok);
            if (ok)
                mark = rowid;
            continue;
        }
        if (fields.size() != 3)
            continue;
        parts.append({decodeField(fields.at(0)), decodeField(fields.at(1)), decodeField(fields.at(2))});
    }
    f.close();
    QList<QList<Part>> left = groupBySender(parts);
    // A store step writes messages in journal order: the rows after its mark
    // hold the first of them, which are not stored again.
    if (mark && !left.isEmpty() && (m_store.messagesOpen() || m_store.openMessages())) {
        const auto rows = m_store.readRows(QStringLiteral("reci"), {QStringLiteral("num"), QStringLiteral("matn")},
                                           *mark + 1, std::numeric_limits<qint64>::max());
        qsizetype done = 0;
        if (rows) {
            while (done < rows->size() && done < left.size()
                   && rows->at(done).values.value(0).toString() == left.at(done).first().number
                   && rows->at(done).values.value(1).toString() == joinParts(left.at(done)))
                ++done;
        }
        left.remove(0, done);
    }
    m_messages = left + m_messages;
    const qsizetype before = m_messages.size();
    sabre();
    return int(before - m_messages.size());
}

bool Incoming::journalAppend(const Part& part)
{
    QString error;
    if (journalWrite(journalLine(part), &error))
        return true;
    tellOnce(error);
    return false;
}

bool Incoming::journalWrite(const QByteArray& line, QString* error)
{
    QFile f(journalPath());
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(line) == line.size() && f.flush()
                    && ::fdatasync(f.handle()) == 0;
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

bool Incoming::journalRewrite()
{
    QSaveFile f(journalPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QList<Part>& message : std::as_const(m_messages))
        for (const Part& p : message)
            f.write(journalLine(p));
    return f.commit();
}

void Incoming::tellOnce(const QString& error)
{
    if (m_told)
        return;
    m_told = true;
    emit storeFailed(error);
}

}  // namespace varkul::incoming
