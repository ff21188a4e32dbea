#include "Schema.h"

#include "TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QAtomicInt>

namespace varkul::schema {

namespace {
// Numbers each Connection's name, so connections made at the same time or on other threads never
// share a name.
QAtomicInt counter;

// A private connection that is removed when the scope ends.
class Connection {
public:
    explicit Connection(const QString& path, const QString& options = {})
        : m_name(QStringLiteral("varkul-schema-%1").arg(counter.fetchAndAddRelaxed(1)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
    }
    ~Connection()
    {
        {
            // The handle lives in its own block so it is released before removeDatabase(), which
            // Qt reports as still in use while a QSqlDatabase copy exists.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// The version a file carries, or 0 when it is no readable database.
int fileVersion(const QString& path)
{
    // Opened read-only, so probing a path never creates or changes the file.
    Connection c(path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    QSqlDatabase db = c.db();
    if (!db.open())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("pragma user_version")) || !q.next())
        return 0;
    // A file that is no SQLite database fails on its first real read.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
        return 0;
    return q.value(0).toInt();
}
} // namespace

bool parse(const QString& text, QList<Section>* sections, QString* error)
{
    static const QRegularExpression header(QStringLiteral("^--\\s*database:\\s*(\\S+)\\s*$"));
    sections->clear();
    QString body;
    // Splits the text gathered since the last header at semicolons and collapses its whitespace,
    // so a change of spacing or of comment lines leaves the version as it was. For example "create
    // table t (a int);" gives the statement "create table t (a int)". Text gathered before any
    // header is dropped.
    auto finish = [&]() {
        if (sections->isEmpty())
            return;
        Section& s = sections->last();
        for (const QString& part : body.split(u';')) {
            const QString statement = part.simplified();
            if (!statement.isEmpty())
                s.statements << statement;
        }
        const QByteArray digest = QCryptographicHash::hash(s.statements.join(u';').toUtf8(),
                                                           QCryptographicHash::Sha1);
        // The first four digest bytes are read big-endian and the top bit is cleared so the value
        // fits a positive int. A zero becomes 1 because fileVersion() uses 0 for a file that is no
        // readable database.
        const quint32 v = (quint32(quint8(digest[0])) << 24 | quint32(quint8(digest[1])) << 16
                           | quint32(quint8(digest[2])) << 8 | quint32(quint8(digest[3])))
                          & 0x7fffffffu;
        s.version = v == 0 ? 1 : int(v);
        body.clear();
    };
    // The header test comes before the skip of "--" lines; otherwise every header would be skipped
    // as a comment.
    for (const QString& rawLine : TextFile::toLf(text).split(u'\n')) {
        const QString line = rawLine.trimmed();
        const auto m = header.match(line);
        if (m.hasMatch()) {
            finish();
            // A version of 0 holds the place until finish() computes the real one from the
            // section's statements.
            sections->append(Section{m.captured(1), {}, 0});
            continue;
        }
        if (line.startsWith(QStringLiteral("--")) || line.isEmpty())
            continue;
        if (sections->isEmpty()) {
            *error = QStringLiteral("schema: a statement comes before the first \"-- database:\" line");
            return false;
        }
        body += line + u'\n';
    }
    finish();
    if (sections->isEmpty()) {
        *error = QStringLiteral("schema: no \"-- database:\" section");
        return false;
    }
    return true;
}

bool createDatabase(const Section& section, const QString& path, QString* error)
{
    Connection c(path);
    QSqlDatabase db = c.db();
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    QStringList statements = section.statements;
    // user_version is the stamp makeDatabases() compares on the next run, so a file only counts as
    // current once it carries its section's version.
    statements << QStringLiteral("pragma user_version = %1").arg(section.version);
    for (const QString& statement : statements) {
        if (!q.exec(statement)) {
            *error = QStringLiteral("%1: %2: %3").arg(path, statement, q.lastError().text());
            return false;
        }
    }
    return true;
}

bool makeDatabases(const QString& schemaFile, const QString& folder, QStringList* log, QString* error)
{
    QString text;
    if (TextFile::read(schemaFile, text, error) != TextFile::Status::Ok) {
        // Covers a read that fails without an error text.
        if (error->isEmpty())
            *error = QStringLiteral("schema file %1 not found").arg(schemaFile);
        return false;
    }
    QList<Section> sections;
    if (!parse(text, &sections, error))
        return false;
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot make folder %1").arg(folder);
        return false;
    }
    for (const Section& s : sections) {
        const QString path = dir.filePath(s.file);
        // A file with the same version is left untouched. Any other file is rebuilt, including one
        // that is unreadable (version 0).
        if (QFileInfo::exists(path) && fileVersion(path) == s.version)
            continue;
        // Build next to the target, then move it into place.
        const QString temp = path + QStringLiteral(".new");
        // Removes a ".new" file left by an earlier run, so the build starts from an empty file.
        QFile::remove(temp);
        if (!createDatabase(s, temp, error)) {
            QFile::remove(temp);
            return false;
        }
        if (QFileInfo::exists(path)) {
            const QString old = path + QStringLiteral(".old");
            // Only one ".old" copy is kept, so an earlier copy is deleted first.
            QFile::remove(old);
            if (!QFile::rename(path, old)) {
                *error = QStringLiteral("cannot move %1 aside").arg(path);
                QFile::remove(temp);
                return false;
            }
            if (log)
                *log << QStringLiteral("%1: schema changed, old file kept as %2").arg(path, old);
        }
        // If this rename fails, the previous file is already at ".old" and the new one stays at
        // ".new".
        if (!QFile::rename(temp, path)) {
            *error = QStringLiteral("cannot rename %1 to %2").arg(temp, path);
            return false;
        }
        if (log)
            *log << QStringLiteral("%1: made").arg(path);
    }
    return true;
}

} // namespace varkul::schema
