/*
 * Keeps the opt-out block list and its settings. The free functions in `blocklist` turn a typed or
 * received number into the stored form (`listForm`) and the compared form (`key`), and fold reply
 * texts so `isOptOut` can match them against the words from "optout.txt". `settings` caches that
 * file per path and reads it again only when its size or time changes, and `saveSettings` writes
 * the layout that `parseSettings` reads. `BlockList` runs its queries on the store's groups
 * connection and reports each failure both by return value and through `error_`.
 */
#include "BlockList.h"

#include "ProgramFolder.h"
#include "Recipients.h"
#include "Store.h"
#include "TextFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace varkul {

namespace blocklist {

QString howText(const QString& how)
{
    if (how == kByReply)
        return QStringLiteral("پاسخ پیامک");
    if (how == kByHand)
        return QStringLiteral("دستی");
    if (how == kByImport)
        return QStringLiteral("از فایل");
    return how;
}

QString key(const QString& number)
{
    return recipients::normalisedNumber(number);
}

// Non-digit characters are dropped, so "0912-345 6789" and "0912 345 6789" give the same form.
std::optional<QString> listForm(const QString& raw)
{
    const QString text = raw.trimmed();
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
    if (digits.size() < 3)
        return std::nullopt;
    const QString k = key(digits);
    QString form;
    // For example, "+98 912 345 6789" gives digits "989123456789", its key is "9123456789" (10
    // digits starting with 9), and so the form is "09123456789".
    if (k.size() == 10 && k.startsWith(u'9'))
        form = u'0' + k;  // +98 912…, 0098 912…, 98912…, 0912…, 912…
    else
        form = text.startsWith(u'+') ? u'+' + digits : digits;
    // The limit matches the varchar(15) `num` column.
    if (form.size() > 15)
        return std::nullopt;
    return form;
}

QStringList defaultWords()
{
    return {QStringLiteral("لغو"), QStringLiteral("11"), QStringLiteral("لغو11"), QStringLiteral("stop")};
}

QStringList splitWords(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,،]+"));
    QStringList words;
    for (const QString& w : text.split(separators, Qt::SkipEmptyParts))
        if (!words.contains(w))
            words << w;
    return words;
}

QString foldReply(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Format characters such as the zero-width non-joiner are dropped, so " لغو ۱۱ " folds to
        // "لغو11".
        if (c.isSpace() || c.category() == QChar::Other_Format || c == QChar(0x0640))  // joiners, marks, tatweel
            continue;
        if (c.isDigit())
            out += QChar(u'0' + c.digitValue());
        else if (c == QChar(0x064A) || c == QChar(0x0649))  // Arabic yeh, alef maksura
            out += QChar(0x06CC);
        else if (c == QChar(0x0643))  // Arabic kaf
            out += QChar(0x06A9);
        else
            out += c;
    }
    return out.toCaseFolded();
}

bool isOptOut(const QString& text, const QStringList& words)
{
    if (words.isEmpty() || text.size() > 64)  // a word, not a message
        return false;
    const QString folded = foldReply(text);
    // A text made only of spaces or joiners folds to empty, and must not match a word that also
    // folds to empty.
    if (folded.isEmpty())
        return false;
    for (const QString& w : words)
        if (foldReply(w) == folded)
            return true;
    return false;
}

namespace {
const QString kHeader = QStringLiteral("Varkul opt-out 1");

// The file's size and modification time at the last read, so an unchanged file is not parsed
// again.
struct CachedSettings {
    QDateTime modified;
    qint64 size = -1;
    Settings settings;
};

Settings parseSettings(const QString& text)
{
    Settings s;
    // Lines without a tab, including the header, are skipped. A name that appears again overrides
    // the earlier line, and unknown names are ignored. An empty "words" value gives an empty list,
    // so replies never block.
    for (const QString& line : TextFile::toLf(text).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QString name = line.left(tab), value = line.mid(tab + 1);
        if (name == QLatin1String("words"))
            s.words = splitWords(value);
        else if (name == QLatin1String("confirm"))
            s.confirm = value.trimmed() == QLatin1String("1");
        else if (name == QLatin1String("text") && !value.trimmed().isEmpty())
            s.confirmText = value.trimmed();
    }
    return s;
}
}  // namespace

Settings settings(const QString& folder)
{
    static QHash<QString, CachedSettings> cache;
    const QString path = withSeparator(folder) + kSettingsFile;
    const QFileInfo info(path);
    if (!info.exists())
        return Settings{};
    // A new entry starts with size -1, which no existing file has, so the first call always reads.
    // After a failed read the entry stays at -1, so the next call tries again.
    CachedSettings& c = cache[path];
    if (c.size == info.size() && c.modified == info.lastModified())
        return c.settings;
    QString text;
    if (TextFile::read(path, text) != TextFile::Status::Ok)
        return Settings{};
    c = CachedSettings{info.lastModified(), info.size(), parseSettings(text)};
    return c.settings;
}

bool saveSettings(const QString& folder, const Settings& s, QString* error)
{
    QString confirmText = s.confirmText;
    // Line breaks and tabs become spaces so the text stays on the one "text" line that
    // `parseSettings` splits at its first tab.
    confirmText.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    const QString text = kHeader + QStringLiteral("\nwords\t") + s.words.join(u' ') + QStringLiteral("\nconfirm\t")
                         + (s.confirm ? u'1' : u'0') + QStringLiteral("\ntext\t") + confirmText.trimmed() + u'\n';
    QString e;
    if (TextFile::write(withSeparator(folder) + kSettingsFile, text, &e) != TextFile::Status::Ok) {
        if (error)
            *error = e;
        return false;
    }
    return true;
}

}  // namespace blocklist

// Thanks to "if not exists", this can run on every open of a database that already has the table.
bool BlockList::ensureTable(const QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(blocklist::kCreate))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

QSqlDatabase BlockList::db()
{
    return store_.ADOConnection1();
}

// Returns false so callers can record the error and return their own failure value in one comma
// expression.
bool BlockList::fail(const QString& error)
{
    error_ = error;
    return false;
}

BlockList::Added BlockList::add(const QString& number, const QString& how, const QString& added, const QString& matn)
{
    const std::optional<QString> form = blocklist::listForm(number);
    if (!form)
        return Added::NotANumber;
    QSqlQuery q(db());
    // Because `nkey` is unique, "or ignore" makes a second form of a listed number affect no rows,
    // and `add` then reports Already instead of an error.
    q.prepare(QStringLiteral("insert or ignore into blocklist (num, added, how, matn, nkey) values (?, ?, ?, ?, ?)"));
    q.addBindValue(*form);
    q.addBindValue(added);
    q.addBindValue(how);
    // An empty reply text is stored as NULL. `rows` reads NULL back as an empty string and its
    // filter coalesces it.
    q.addBindValue(matn.isEmpty() ? QVariant() : QVariant(matn));
    q.addBindValue(blocklist::key(*form));
    if (!q.exec())
        return fail(q.lastError().text()), Added::Failed;
    return q.numRowsAffected() > 0 ? Added::Added : Added::Already;
}

std::optional<BlockList::Counts> BlockList::addAll(const QStringList& numbers, const QString& how,
                                                   const QString& added)
{
    QSqlDatabase d = db();
    if (!d.transaction())
        return fail(d.lastError().text()), std::nullopt;
    Counts c;
    for (const QString& n : numbers) {
        switch (add(n, how, added)) {
        case Added::Added: ++c.added; break;
        case Added::Already: ++c.already; break;
        // Texts that are not numbers are counted and skipped, and do not end the transaction.
        case Added::NotANumber: ++c.notNumbers; break;
        // The add has already set `error_`. Rolling back drops every row this call added, so a
        // failed batch leaves the list as it was.
        case Added::Failed: d.rollback(); return std::nullopt;
        }
    }
    // A failed commit rolls back as well, so the transaction is not left open on the shared
    // connection.
    if (!d.commit()) {
        fail(d.lastError().text());
        d.rollback();
        return std::nullopt;
    }
    return c;
}

std::optional<qint64> BlockList::remove(const QString& number)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("delete from blocklist where nkey = ?"));
    // Matching on the key removes the row whichever form number is written in. A number that is
    // not listed gives 0, not a failure.
    q.addBindValue(blocklist::key(number));
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    return q.numRowsAffected();
}

std::optional<bool> BlockList::contains(const QString& number)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select count(*) from blocklist where nkey = ?"));
    q.addBindValue(blocklist::key(number));
    if (!q.exec() || !q.next())
        return fail(q.lastError().text()), std::nullopt;
    return q.value(0).toLongLong() > 0;
}

std::optional<QList<BlockedNumber>> BlockList::rows(const QString& filter)
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    const QString f = filter.trimmed();
    // Only digits are made ASCII for the number and date matches. The reply text is matched with
    // the filter exactly as trimmed, since `matn` keeps whatever characters the reply had.
    QString digits = f;  // numbers are kept in ASCII digits
    for (QChar& c : digits)
        if (c.isDigit())
            c = QChar(u'0' + c.digitValue());
    if (f.isEmpty()) {
        // rowid order is insertion order, so the list shows numbers oldest first.
        q.prepare(QStringLiteral("select num, added, how, matn from blocklist order by rowid"));
    } else {
        q.prepare(QStringLiteral("select num, added, how, matn from blocklist where instr(num, ?) > 0 "
                                 "or instr(coalesce(matn, ''), ?) > 0 or instr(added, ?) > 0 order by rowid"));
        q.addBindValue(digits);
        q.addBindValue(f);
        q.addBindValue(digits);
    }
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    QList<BlockedNumber> out;
    while (q.next())
        out << BlockedNumber{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString()};
    return out;
}

std::optional<qint64> BlockList::count()
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("select count(*) from blocklist")) || !q.next())
        return fail(q.lastError().text()), std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<QSet<QString>> BlockList::keys()
{
    QSqlQuery q(db());
    // Forward-only, since the result is read in a single pass into the set.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select nkey from blocklist")))
        return fail(q.lastError().text()), std::nullopt;
    QSet<QString> out;
    while (q.next())
        out.insert(q.value(0).toString());
    return out;
}

}  // namespace varkul
