#include "Password.h"

#include "ProgramFolder.h"
#include "TextFile.h"

#include <QFile>

#include <sodium.h>

namespace varkul::security {

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

QString recordPath(const QString& folder)
{
    return withSeparator(folder) + kRecordFile;
}

std::optional<QString> readRecord(const QString& folder, QString* error)
{
    QString text;
    switch (TextFile::readValue(recordPath(folder), text, error)) {
    case TextFile::Status::Ok:
        return text;
    case TextFile::Status::Missing:
        return QString();
    case TextFile::Status::Failed:
        break;
    }
    return std::nullopt;
}

QString makeRecord(const QString& password)
{
    if (!sodiumReady())
        return {};
    QByteArray secret = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(hashed, secret.constData(), quint64(secret.size()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    wipe(secret);
    return rc == 0 ? QString::fromLatin1(hashed) : QString();
}

bool matches(const QString& record, const QString& entry)
{
    const QString stored = TextFile::trimValue(record);
    if (stored.isEmpty() || entry.isEmpty() || !sodiumReady())
        return false;
    QByteArray secret = entry.toUtf8();
    bool ok = false;
    if (stored.size() <= kMaxLength) {
        const QByteArray clear = stored.toUtf8();
        ok = clear.size() == secret.size()
             && sodium_memcmp(clear.constData(), secret.constData(), size_t(clear.size())) == 0;
    } else {
        const QByteArray hashed = stored.toLatin1();
        ok = crypto_pwhash_str_verify(hashed.constData(), secret.constData(), quint64(secret.size())) == 0;
    }
    wipe(secret);
    return ok;
}

bool writeRecord(const QString& folder, const QString& password)
{
    const QString record = makeRecord(password);
    return !record.isEmpty() && TextFile::write(recordPath(folder), record) == TextFile::Status::Ok;
}

void removeRecord(const QString& folder)
{
    QFile::remove(recordPath(folder));
}

void wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace varkul::security
