#include "GroupsFile.h"

#include "BlockList.h"
#include "TableName.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QDeadlineTimer>
#include <QStringList>

#include <atomic>

namespace varkul::store {

// A private SQLite connection to one file, removed again when it goes.
class GroupsFileConnection {
public:
    GroupsFileConnection(const QString& file, bool readOnly)
    {
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("varkul-groups-file-%1").arg(counter.fetch_add(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        open_ = db.open();
    }
    ~GroupsFileConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    bool isOpen() const { return open_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    bool open_ = false;
};

namespace {

// The columns of a table as SQLite declares them; empty when there is no such table.
QStringList columnsOf(QSqlQuery& q, const QString& quoted)
{
    QStringList columns;
    if (q.exec(QStringLiteral("pragma table_info(%1)").arg(quoted)))
        while (q.next())
            columns << q.value(1).toString().toLower();
    q.finish();
    return columns;
}

bool hasColumns(const QStringList& columns, const QStringList& wanted)
{
    for (const QString& c : wanted)
        if (!columns.contains(c))
            return false;
    return true;
}

// The words of a CREATE statement: names (bare or quoted), numbers, string
// literals and single punctuation characters; comments are left out. Quoted
// names keep their quotes, so that a quoted "check" is no keyword.
QStringList sqlTokens(const QString& sql)
{
    QStringList tokens;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'"' || c == u'\'' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (sql.at(j) != close)
                    continue;
                if (close != u']' && j + 1 < n && sql.at(j + 1) == close) {
                    ++j;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            tokens << sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 0x7F) {
            qsizetype j = i;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_' || sql.at(j) == u'$'
                             || (sql.at(j).unicode() > 0x7F && !sql.at(j).isSpace())))
                ++j;
            tokens << sql.mid(i, j - i);
            i = j;
        } else {
            tokens << QString(c);
            ++i;
        }
    }
    return tokens;
}

// Any name as a quoted identifier (for the pragmas, which take no bound values).
QString quotedName(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool isWord(const QString& token, const char* word)
{
    return token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isName(const QString& token)
{
    if (token.isEmpty())
        return false;
    const QChar c = token.at(0);
    return c == u'"' || c == u'`' || c == u'[' || c.isLetter() || c == u'_' || c.unicode() > 0x7F;
}

// What a table holds beyond plain columns ("CHECK", "DEFAULT", "GENERATED",
// "PRIMARY KEY", "WITHOUT ROWID" ...); empty for a table of plain columns, each
// a name, a type of words with an optional size in parentheses, and at most
// NOT NULL, as the program makes its tables. A column's expression (a check, a
// default, a generated value) would run with every later statement on the
// table, at whatever cost it was made to have.
QString beyondPlainColumns(const QString& createSql)
{
    const QStringList t = sqlTokens(createSql);
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < t.size() ? t.at(k) : QString(); };
    if (!isWord(at(i++), "create"))
        return QStringLiteral("not a CREATE TABLE statement");
    if (isWord(at(i), "temp") || isWord(at(i), "temporary"))
        ++i;
    if (!isWord(at(i++), "table"))
        return QStringLiteral("not a CREATE TABLE statement");
    if (isWord(at(i), "if"))
        i += 3;  // IF NOT EXISTS
    if (!isName(at(i++)))
        return QStringLiteral("no table name");
    if (at(i) == u".") {
        i += 2;  // schema.name
    }
    if (isWord(at(i), "as"))
        return QStringLiteral("AS SELECT");
    if (at(i++) != u"(")
        return QStringLiteral("no column list");
    static const char* const constraintWords[] = {"constraint", "primary", "unique", "check",   "default",
                                                  "collate",    "references", "generated", "as", "foreign",
                                                  "autoincrement"};
    const auto constraintWord = [&](const QString& token) {
        for (const char* w : constraintWords)
            if (isWord(token, w))
                return true;
        return false;
    };
    for (;;) {
        // The column's name, then the words of its type.
        if (!isName(at(i)) || constraintWord(at(i)))
            return at(i).toUpper();
        ++i;
        while (isName(at(i)) && !constraintWord(at(i)) && !isWord(at(i), "not") && !isWord(at(i), "null"))
            ++i;
        if (at(i) == u"(") {
            // The type's size: one or two numbers.
            qsizetype k = i + 1;
            int numbers = 0;
            for (; k < t.size() && t.at(k) != u")"; ++k) {
                const QString& w = t.at(k);
                if (w == u"," || w == u"+" || w == u"-")
                    continue;
                bool ok = false;
                w.toDouble(&ok);
                if (!ok || ++numbers > 2)
                    return QStringLiteral("a type size that is not a number");
            }
            if (k >= t.size())
                return QStringLiteral("no end of the column list");
            i = k + 1;
        }
        // At most NOT NULL (or NULL).
        if (isWord(at(i), "not") && isWord(at(i + 1), "null"))
            i += 2;
        else if (isWord(at(i), "null"))
            ++i;
        if (at(i) == u",") {
            ++i;
            continue;
        }
        if (at(i) == u")")
            break;
        return at(i).isEmpty() ? QStringLiteral("no end of the column list") : at(i).toUpper();
    }
    ++i;
    if (at(i) == u";")
        ++i;
    if (i < t.size())
        return QStringList(t.mid(i, 2)).join(u' ').toUpper();  // WITHOUT ROWID, STRICT
    return {};
}

// Empty when index is one the program makes: on the single column id of its
// table, in ascending order, neither unique nor partial, with the default
// collation; otherwise what it is beyond that.
// True for the block list's table exactly as the program makes it (its
// number key unique): the one table of the program that holds a key.
bool isProgramBlockList(const QString& name, const QString& sql)
{
    if (name != blocklist::kTable)
        return false;
    const auto columnsPart = [](const QString& text) {
        const qsizetype open = text.indexOf(QLatin1Char('('));
        return open < 0 ? QString() : text.mid(open).simplified().toLower();
    };
    return !columnsPart(sql).isEmpty() && columnsPart(sql) == columnsPart(blocklist::kCreate);
}

QString beyondProgramIndex(QSqlQuery& q, const QString& index, const QString& table)
{
    const QString quotedIndex = quotedName(index);
    bool found = false;
    QString beyond;
    if (q.exec(QStringLiteral("pragma index_list(%1)").arg(quotedName(table))))
        while (q.next())
            if (q.value(1).toString() == index) {
                found = true;
                if (q.value(2).toInt() != 0)
                    beyond = QStringLiteral("a unique index");
                else if (q.value(4).toInt() != 0)
                    beyond = QStringLiteral("a partial index (WHERE)");
            }
    q.finish();
    if (!found)
        return QStringLiteral("an index that cannot be read");
    if (!beyond.isEmpty())
        return beyond;
    int keys = 0;
    if (q.exec(QStringLiteral("pragma index_xinfo(%1)").arg(quotedIndex)))
        while (q.next()) {
            if (q.value(5).toInt() == 0)
                continue;  // the rowid the index carries
            ++keys;
            if (q.value(1).toInt() < 0)
                beyond = QStringLiteral("an index on an expression");
            else if (q.value(2).toString().compare(QLatin1String("id"), Qt::CaseInsensitive) != 0 && beyond.isEmpty())
                beyond = QStringLiteral("an index on %1").arg(q.value(2).toString());
            else if (q.value(3).toInt() != 0 && beyond.isEmpty())
                beyond = QStringLiteral("a descending index");
            else if (q.value(4).toString().compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0
                     && beyond.isEmpty())
                beyond = QStringLiteral("an index with the collation %1").arg(q.value(4).toString());
        }
    q.finish();
    if (beyond.isEmpty() && keys != 1)
        beyond = QStringLiteral("an index on %1 columns").arg(keys);
    return beyond;
}

}  // namespace

QString groupsFileProblem(const QString& file, const QDeadlineTimer& deadline)
{
    GroupsFileConnection c(file, true);
    if (!c.isOpen())
        return c.db().lastError().text();
    QSqlDatabase db = c.db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Only plain tables (and their indexes): a view can run without end when read, a
    // trigger would act on the live data once the file is restored. Read from the
    // schema alone, before any of them could run.
    // Nor anything that makes later statements costly: a table holds plain columns
    // (no check, default, generated column or key), an index is the program's own
    // on id (no expression, no WHERE), and there are no planner statistics.
    if (!q.exec(QStringLiteral("select type, name, tbl_name, sql from sqlite_master")))
        return q.lastError().text();
    QStringList tables;
    QList<std::pair<QString, QString>> indexes;  // name, table
    bool blockListKey = false;    // the block list as the program makes it
    QStringList blockListIndexes;  // the key's own index
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString();
        const QString sql = q.value(3).toString();
        if (type == QLatin1String("view") || type == QLatin1String("trigger"))
            return QStringLiteral("holds a %1 (%2); only plain tables are restored").arg(type, name);
        if (type == QLatin1String("table")
            && sql.simplified().startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive))
            return QStringLiteral("holds a virtual table (%1); only plain tables are restored").arg(name);
        if (type == QLatin1String("table") && name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            return QStringLiteral("holds %1; only plain tables are restored").arg(name);
        if (type == QLatin1String("table")) {
            if (isProgramBlockList(name, sql))
                blockListKey = true;  // its unique key is the program's own
            else if (const QString beyond = beyondPlainColumns(sql); !beyond.isEmpty())
                return QStringLiteral("table %1 holds more than plain columns (%2); only plain tables are restored")
                    .arg(name, beyond);
            tables << name;
        } else if (type == QLatin1String("index")) {
            if (q.value(3).isNull() && q.value(2).toString() == blocklist::kTable) {
                blockListIndexes << name;  // checked once the whole schema is read
                continue;
            }
            if (q.value(3).isNull())
                return QStringLiteral("table %1 holds a key or unique column (%2); only plain tables are restored")
                    .arg(q.value(2).toString(), name);
            indexes.append({name, q.value(2).toString()});
        } else {
            return QStringLiteral("holds a %1 (%2); only plain tables are restored").arg(type, name);
        }
    }
    q.finish();
    if (!blockListKey && !blockListIndexes.isEmpty())
        return QStringLiteral("table %1 holds a key or unique column (%2); only plain tables are restored")
            .arg(blocklist::kTable, blockListIndexes.first());
    for (const auto& [index, table] : std::as_const(indexes))
        if (const QString beyond = beyondProgramIndex(q, index, table); !beyond.isEmpty())
            return QStringLiteral("holds %1 (%2); only the program's own indexes are restored").arg(beyond, index);
    for (const QString& table : std::as_const(tables)) {
        // A generated column, even one the statement above let through, shows here.
        if (!q.exec(QStringLiteral("pragma table_xinfo(%1)").arg(quotedName(table))))
            return q.lastError().text();
        while (q.next())
            if (q.value(6).toInt() != 0)
                return QStringLiteral("table %1 holds a generated or hidden column (%2); only plain tables are restored")
                    .arg(table, q.value(1).toString());
        q.finish();
    }
    if (!q.exec(QStringLiteral("pragma quick_check")) || !q.next())
        return q.lastError().text();
    if (q.value(0).toString() != QLatin1String("ok"))
        return q.value(0).toString();
    q.finish();
    if (deadline.hasExpired())
        return QStringLiteral("the check took too long");
    static const QStringList groupColumns{QStringLiteral("code"), QStringLiteral("gname"), QStringLiteral("gcode")};
    static const QStringList memberColumns{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("family"),
                                           QStringLiteral("num"), QStringLiteral("tart"), QStringLiteral("targ")};
    if (!tables.contains(QStringLiteral("groups"), Qt::CaseInsensitive))
        return QStringLiteral("no table groups");
    if (!hasColumns(columnsOf(q, quotedTableName(db, QStringLiteral("groups"))), groupColumns))
        return QStringLiteral("groups: not the columns code, gname, gcode");
    // The block list, when the file has one (a backup made before it has none).
    if (tables.contains(blocklist::kTable, Qt::CaseInsensitive)
        && !hasColumns(columnsOf(q, quotedTableName(db, blocklist::kTable)), blocklist::kColumns))
        return QStringLiteral("blocklist: not the columns ") + blocklist::kColumns.join(QStringLiteral(", "));
    QStringList memberTables;
    if (!q.exec(QStringLiteral("select code, gname, gcode from groups")))
        return q.lastError().text();
    while (q.next())
        if (!q.isNull(2))
            memberTables << q.value(2).toString();
    q.finish();
    for (const QString& table : std::as_const(memberTables)) {
        if (deadline.hasExpired())
            return QStringLiteral("the check took too long");
        const QString quoted = quotedTableName(db, table);
        if (quoted.isEmpty())
            return badTableNameMessage(table);
        if (!tables.contains(table, Qt::CaseInsensitive))
            return table + QStringLiteral(": no such table");
        if (!hasColumns(columnsOf(q, quoted), memberColumns))
            return table + QStringLiteral(": not the member columns id, name, family, num, tart, targ");
    }
    return {};
}

GroupsFileReadLock::GroupsFileReadLock(const QString& file)
    : connection_(std::make_unique<GroupsFileConnection>(file, false))
{
    if (!connection_->isOpen())
        return;
    QSqlQuery q(connection_->db());
    // "begin" takes no lock by itself; the first read takes the shared one.
    held_ = q.exec(QStringLiteral("begin")) && q.exec(QStringLiteral("select count(*) from sqlite_master")) && q.next();
}

GroupsFileReadLock::~GroupsFileReadLock()
{
    if (held_) {
        QSqlQuery q(connection_->db());
        q.exec(QStringLiteral("rollback"));
    }
}

}  // namespace varkul::store
