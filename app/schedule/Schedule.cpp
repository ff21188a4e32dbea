/*
 * Keeps scheduled sends in two tables, schedule for the entries and schedrun for one row per run
 * of an entry's slot, and runs those that are due. Every time is stored as fixed-width minute
 * text, so text order is also time order for the sorting and equality the SQL does. ScheduleTable
 * methods report failure through fail, which records the message in error_ and returns false.
 * dueSlot and nextRun compute the slots from an entry and its last run. runDue first closes runs
 * left in progress, then for each due slot records the start, calls send and records the outcome.
 */
#include "Schedule.h"

#include "MemberRules.h"
#include "SolarHijri.h"

#include <QCalendar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace varkul::schedule {

namespace {

// The text is zero-padded and fixed-width, so comparing it as a string, as "order by slot" does,
// gives the same order as comparing the times.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm");

QString stored(const QDateTime& t)
{
    // An invalid time is stored as empty text, which timeOf reads back as an invalid QDateTime.
    return t.isValid() ? t.toString(kTimeFormat) : QString();
}

QDateTime timeOf(const QVariant& v)
{
    return QDateTime::fromString(v.toString(), kTimeFormat);
}

QString argsText(const QStringList& args)
{
    // Arguments are stored as one compact JSON array; for example {"--group","a"} becomes
    // ["--group","a"].
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
}

QStringList argsOf(const QVariant& v)
{
    // Text that is not a JSON array reads as an empty list.
    QStringList out;
    for (const auto& a : QJsonDocument::fromJson(v.toString().toUtf8()).array())
        out << a.toString();
    return out;
}

// The column order is the index order that entryOf reads.
const char* const kEntryColumns = "id, repeat, at, time, args, text, textfile, enabled, since";

Entry entryOf(const QSqlQuery& q)
{
    Entry e;
    e.id = q.value(0).toLongLong();
    // Any value other than "daily" reads as Once.
    e.repeat = q.value(1).toString() == QLatin1String("daily") ? Repeat::Daily : Repeat::Once;
    e.at = timeOf(q.value(2));
    e.time = QTime::fromString(q.value(3).toString(), QStringLiteral("HH:mm"));
    e.args = argsOf(q.value(4));
    e.text = q.value(5).toString();
    e.textFile = q.value(6).toString();
    e.enabled = q.value(7).toInt() != 0;
    e.since = timeOf(q.value(8));
    return e;
}

QVariantList entryValues(const Entry& e)
{
    // The order matches the placeholders of both insert and update. Once keeps only at and Daily
    // keeps only time, so the column an entry does not use is stored empty.
    return {e.repeat == Repeat::Daily ? QStringLiteral("daily") : QStringLiteral("once"),
            e.repeat == Repeat::Once ? stored(e.at) : QString(),
            e.repeat == Repeat::Daily ? e.time.toString(QStringLiteral("HH:mm")) : QString(),
            argsText(e.args),
            e.text,
            e.textFile,
            e.enabled ? 1 : 0,
            stored(e.since)};
}

}  // namespace

QDateTime minuteOf(const QDateTime& time)
{
    // Seconds and milliseconds are dropped; for example 09:30:59.5 becomes 09:30, so all slot
    // comparisons work in whole minutes.
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()));
}

// --- the tables ------------------------------------------------------------------

bool ScheduleTable::fail(const QString& text)
{
    // Always returns false, so a caller can write return fail(...), or ok || fail(...).
    error_ = text;
    return false;
}

bool ScheduleTable::attach(const QSqlDatabase& db)
{
    db_ = db;
    QSqlQuery q(db_);
    const char* const statements[] = {
        "create table if not exists schedule (id integer primary key, repeat text not null, at text, time text, "
        "args text not null, text text, textfile text, enabled integer not null default 1, since text not null)",
        "create table if not exists schedrun (entry integer not null, slot text not null, started text not null, "
        "status integer not null default -1, sent integer not null default 0, failed integer not null default 0, "
        "note text, primary key (entry, slot))",
    };
    // The loop stops at the first statement that fails, and error_ holds that statement's message.
    for (const char* sql : statements)
        if (!q.exec(QString::fromLatin1(sql)))
            return fail(q.lastError().text());
    return true;
}

std::optional<qint64> ScheduleTable::add(Entry e)
{
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("insert into schedule (repeat, at, time, args, text, textfile, enabled, since) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant& v : entryValues(e))
        q.addBindValue(v);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    // The id comes from the database; any id already in e is ignored.
    return q.lastInsertId().toLongLong();
}

bool ScheduleTable::update(const Entry& e)
{
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("update schedule set repeat = ?, at = ?, time = ?, args = ?, text = ?, textfile = ?, "
                             "enabled = ?, since = ? where id = ?"));
    for (const QVariant& v : entryValues(e))
        q.addBindValue(v);
    q.addBindValue(e.id);
    if (!q.exec())
        return fail(q.lastError().text());
    // Updating an id with no row is reported as a failure with "no entry".
    return q.numRowsAffected() == 1 || fail(QStringLiteral("no entry %1").arg(e.id));
}

bool ScheduleTable::remove(qint64 id)
{
    // The transaction removes an entry and its run rows together. When the entry is missing, its
    // runs are still deleted and committed, but the call returns false.
    if (!db_.transaction())
        return fail(db_.lastError().text());
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("delete from schedule where id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        db_.rollback();
        return fail(q.lastError().text());
    }
    const bool found = q.numRowsAffected() == 1;
    QSqlQuery runs(db_);
    runs.prepare(QStringLiteral("delete from schedrun where entry = ?"));
    runs.addBindValue(id);
    if (!runs.exec()) {
        db_.rollback();
        return fail(runs.lastError().text());
    }
    if (!db_.commit())
        return fail(db_.lastError().text());
    return found || fail(QStringLiteral("no entry %1").arg(id));
}

bool ScheduleTable::setEnabled(qint64 id, bool enabled, const QDateTime& now)
{
    auto e = entry(id);
    if (!e)
        return false;
    // When nothing changes, no write is made, so since keeps its value.
    if (e->enabled == enabled)
        return true;
    e->enabled = enabled;
    // Enabling restarts since at the current minute, so dueSlot never fires slots that passed
    // while the entry was off.
    if (enabled)
        e->since = minuteOf(now);
    return update(*e);
}

std::optional<QList<Entry>> ScheduleTable::entries()
{
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("select %1 from schedule order by id").arg(QLatin1String(kEntryColumns)))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<Entry> out;
    while (q.next())
        out << entryOf(q);
    return out;
}

std::optional<Entry> ScheduleTable::entry(qint64 id)
{
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select %1 from schedule where id = ?").arg(QLatin1String(kEntryColumns)));
    q.addBindValue(id);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    if (!q.next()) {
        fail(QStringLiteral("no entry %1").arg(id));
        return std::nullopt;
    }
    return entryOf(q);
}

namespace {
Run runOf(const QSqlQuery& q)
{
    Run r;
    r.entry = q.value(0).toLongLong();
    r.slot = timeOf(q.value(1));
    r.started = timeOf(q.value(2));
    r.status = Status(q.value(3).toInt());
    r.sent = q.value(4).toLongLong();
    r.failed = q.value(5).toLongLong();
    r.note = q.value(6).toString();
    return r;
}
const char* const kRunColumns = "entry, slot, started, status, sent, failed, note";
}  // namespace

std::optional<Run> ScheduleTable::lastRun(qint64 id)
{
    QSqlQuery q(db_);
    // The slot text sorts chronologically, so desc with limit 1 gives the latest run.
    q.prepare(QStringLiteral("select %1 from schedrun where entry = ? order by slot desc limit 1")
                  .arg(QLatin1String(kRunColumns)));
    q.addBindValue(id);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return runOf(q);
}

std::optional<bool> ScheduleTable::hasRun(qint64 entry, const QDateTime& slot)
{
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select count(*) from schedrun where entry = ? and slot = ?"));
    q.addBindValue(entry);
    q.addBindValue(stored(slot));
    if (!q.exec() || !q.next()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    return q.value(0).toLongLong() > 0;
}

bool ScheduleTable::begin(qint64 entry, const QDateTime& slot, const QDateTime& started)
{
    QSqlQuery q(db_);
    // The primary key (entry, slot) refuses a second start of the same run.
    q.prepare(QStringLiteral("insert into schedrun (entry, slot, started, status) values (?, ?, ?, -1)"));
    q.addBindValue(entry);
    q.addBindValue(stored(slot));
    q.addBindValue(stored(started));
    if (!q.exec())
        return fail(q.lastError().text());
    return true;
}

bool ScheduleTable::finish(qint64 entry, const QDateTime& slot, const Outcome& o)
{
    QSqlQuery q(db_);
    // An update that matches no row still returns true.
    q.prepare(QStringLiteral("update schedrun set status = ?, sent = ?, failed = ?, note = ? where entry = ? and slot = ?"));
    q.addBindValue(int(o.status));
    q.addBindValue(o.sent);
    q.addBindValue(o.failed);
    q.addBindValue(o.note);
    q.addBindValue(entry);
    q.addBindValue(stored(slot));
    if (!q.exec())
        return fail(q.lastError().text());
    return true;
}

std::optional<QList<Run>> ScheduleTable::unfinished()
{
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("select %1 from schedrun where status = -1 order by slot").arg(QLatin1String(kRunColumns)))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<Run> out;
    while (q.next())
        out << runOf(q);
    return out;
}

// --- times -----------------------------------------------------------------------

std::optional<QDateTime> dueSlot(const Entry& e, const QDateTime& nowIn, const std::optional<QDateTime>& lastSlot)
{
    // Gives the latest slot at or before the current minute that is not older than since and not
    // already run. For example, with daily at 08:00, now 07:59 and since yesterday 07:00, today's
    // 08:00 is later than now, so the slot is yesterday's 08:00. A lastSlot at or after it gives
    // nullopt.
    if (!e.enabled)
        return std::nullopt;
    const QDateTime now = minuteOf(nowIn);
    QDateTime slot;
    if (e.repeat == Repeat::Once) {
        slot = e.at;
    } else {
        if (!e.time.isValid())
            return std::nullopt;
        slot = QDateTime(now.date(), e.time);
        if (slot > now)
            slot = QDateTime(now.date().addDays(-1), e.time);
    }
    if (!slot.isValid() || slot > now || (e.since.isValid() && slot < e.since))
        return std::nullopt;
    // A last run at or after the slot means the slot is already done, so it is not due again.
    if (lastSlot && *lastSlot >= slot)
        return std::nullopt;
    return slot;
}

std::optional<QDateTime> nextRun(const Entry& e, const QDateTime& nowIn, const std::optional<QDateTime>& lastSlot)
{
    if (!e.enabled)
        return std::nullopt;
    if (const auto due = dueSlot(e, nowIn, lastSlot))
        return due;
    const QDateTime now = minuteOf(nowIn);
    if (e.repeat == Repeat::Once) {
        // A Once entry runs at most once, so any recorded run ends it. A past at that had no run
        // was already returned as due above, unless since excluded it.
        if (lastSlot || !e.at.isValid() || (e.since.isValid() && e.at < e.since) || e.at <= now)
            return std::nullopt;
        return e.at;
    }
    if (!e.time.isValid())
        return std::nullopt;
    QDateTime next(now.date(), e.time);
    // The loop moves forward a day at a time. For example, with time 08:00, now 09:00 and lastSlot
    // today 08:00, it moves to tomorrow at 08:00; it ends because since and lastSlot are fixed.
    while (next <= now || (e.since.isValid() && next < e.since) || (lastSlot && next <= *lastSlot))
        next = next.addDays(1);
    return next;
}

std::optional<QDateTime> parseSolarDateTime(const QString& textIn)
{
    // The pattern requires a four-digit year and a space before the clock; the numeric ranges are
    // checked by the calendar and by parseClock.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{4})/(\\d{1,2})/(\\d{1,2})\\s+(\\d{1,2}:\\d{2})\\s*$"));
    const auto m = form.match(::contacts::asciiDigits(textIn));
    if (!m.hasMatch())
        return std::nullopt;
    static const QCalendar jalali(QCalendar::System::Jalali);
    // The Jalali calendar rejects impossible parts, for example month 13 or day 32, and returns an
    // invalid date.
    const QDate date = jalali.dateFromParts(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const auto time = parseClock(m.captured(4));
    if (!date.isValid() || !time)
        return std::nullopt;
    return QDateTime(date, *time);
}

std::optional<QTime> parseClock(const QString& textIn)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const auto m = form.match(::contacts::asciiDigits(textIn));
    if (!m.hasMatch())
        return std::nullopt;
    // QTime rejects out-of-range values such as 24:00 or 7:60, which the pattern alone would
    // accept.
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

QString solarText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    // An invalid time gives an empty string; otherwise the text is the date followed by the clock
    // as HH:mm.
    return tarikh(time.date()).slashed() + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
}

QString whenText(const Entry& e, bool persian)
{
    if (e.repeat == Repeat::Once)
        return solarText(e.at);
    return (persian ? QStringLiteral("هر روز ") : QStringLiteral("daily ")) + e.time.toString(QStringLiteral("HH:mm"));
}

QString whatText(const Entry& e, bool persian)
{
    // Option, its English word, its Persian word.
    struct Word {
        const char* option;
        const char* en;
        const char* fa;
    };
    static const Word words[] = {
        {"--number", "number", "شماره"},       {"--group", "group", "گروه"},
        {"--birthday", "birthday", "تولد"},     {"--contract", "contract", "قرارداد"},
        {"--port", "port", "مودم"},
    };
    auto word = [persian](const Word& w) { return QString::fromUtf8(persian ? w.fa : w.en); };
    QStringList parts;
    const QStringList& a = e.args;
    // An option that takes a value consumes the argument after it, --range consumes two, and
    // unknown arguments are skipped.
    for (int i = 0; i < a.size(); ++i) {
        const QString& o = a.at(i);
        QString next = i + 1 < a.size() ? a.at(i + 1) : QString();
        const auto w = std::find_if(std::begin(words), std::end(words),
                                    [&o](const Word& w) { return o == QLatin1String(w.option); });
        if (w != std::end(words)) {
            // Only the Persian text renames the value "today"; the English text shows it as it is.
            if (persian && next == QLatin1String("today"))
                next = QStringLiteral("روز ارسال");
            parts << word(*w) + QLatin1Char(' ') + next;
            ++i;
        } else if (o == QLatin1String("--all")) {
            parts << (persian ? QStringLiteral("کلیه گروه ها") : QStringLiteral("all"));
        } else if (o == QLatin1String("--range") && i + 2 < a.size()) {
            parts << (persian ? QStringLiteral("بازه %1-%2") : QStringLiteral("range %1-%2")).arg(a.at(i + 1), a.at(i + 2));
            i += 2;
        }
    }
    QString text = e.textFile.isEmpty() ? e.text : (persian ? QStringLiteral("فایل ") : QStringLiteral("file ")) + e.textFile;
    // "\r\n" is replaced first, so a Windows line break becomes one space and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The text is capped at 40 characters; for example, 50 characters become the first 39 plus an
    // ellipsis.
    if (text.size() > 40)
        text = text.left(39) + QChar(0x2026);
    if (persian)
        return parts.join(QStringLiteral(" ، ")) + QStringLiteral(" : ") + text;
    parts << text;
    return parts.join(QLatin1Char(' '));
}

QString statusText(const Run& r, bool persian)
{
    struct Words {
        const char* en;
        const char* fa;
    };
    static const Words words[] = {
        {"sent", "ارسال شد"},
        {"failed", "ارسال ناقص یا ناموفق"},
        {"not started", "ارسال آغاز نشد"},
        {"cancelled", "انصراف"},
        {"interrupted", "نیمه کاره ماند"},
        {"nobody today", "مخاطبی برای امروز نبود"},
    };
    // Running is handled first; the other statuses index words by their numeric value, clamped
    // into the table's range.
    if (r.status == Status::Running)
        return persian ? QStringLiteral("در حال ارسال") : QStringLiteral("running");
    const int i = std::clamp(int(r.status), 0, int(std::size(words)) - 1);
    QString out = QString::fromUtf8(persian ? words[i].fa : words[i].en);
    if (r.status == Status::Sent || r.status == Status::Failed)
        out += persian ? QStringLiteral(" (%1 ارسال ، %2 ناموفق)").arg(r.sent).arg(r.failed)
                       : QStringLiteral(" (%1 sent, %2 failed)").arg(r.sent).arg(r.failed);
    return out;
}

// --- running ------------------------------------------------------------------------

bool runDue(ScheduleTable& table, const QDateTime& nowIn, const SendFn& send, const QString& interruptedNote,
            QList<DueRun>* done, QString* error)
{
    const QDateTime now = minuteOf(nowIn);
    const auto left = table.unfinished();
    if (!left) {
        *error = table.lastError();
        return false;
    }
    // Rows still marked in progress when runDue starts are closed as Interrupted with their counts
    // kept; a failure to close one is not reported.
    for (const Run& r : *left)
        table.finish(r.entry, r.slot, Outcome{Status::Interrupted, r.sent, r.failed, interruptedNote});

    const auto entries = table.entries();
    if (!entries) {
        *error = table.lastError();
        return false;
    }
    struct Due {
        Entry entry;
        QDateTime slot;
    };
    QList<Due> due;
    for (const Entry& e : *entries) {
        // If lastRun fails, the entry is treated as never run.
        const auto last = table.lastRun(e.id);
        if (const auto slot = dueSlot(e, now, last ? std::optional<QDateTime>(last->slot) : std::nullopt))
            due << Due{e, *slot};
    }
    // Earlier slots run first, and entries with equal slots keep their id order from entries().
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.slot < b.slot; });
    for (const Due& d : due) {
        // Recording the start must succeed before sending; the (entry, slot) key makes a second
        // start of the same slot fail, and that failure stops the rest.
        if (!table.begin(d.entry.id, d.slot, nowIn)) {
            *error = table.lastError();
            return false;
        }
        // send receives the unrounded time, while the run row is keyed by the minute slot.
        const Outcome outcome = send(d.entry, nowIn);
        table.finish(d.entry.id, d.slot, outcome);
        if (done)
            done->append(DueRun{d.entry.id, d.slot, outcome});
    }
    return true;
}

}  // namespace varkul::schedule
