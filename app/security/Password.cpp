/*
 * Stores and checks the start-up password record with libsodium. writeRecord hashes a password
 * with makeRecord and writes it; readRecord returns the trimmed text, or rejects a long record
 * that fails hashWithinLimits. matches compares a record of up to kMaxLength characters as clear
 * text in constant time, and verifies a longer record as an Argon2 hash only if its limits pass.
 * Byte copies of the secrets are zeroed with wipe once they are used.
 */
#include "Password.h"

#include "ProgramFolder.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

namespace varkul::security {

namespace {

bool sodiumReady()
{
    // The static local runs sodium_init once. A result of 0 or 1 (already initialised) both count
    // as ready; only -1 does not.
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

bool hashWithinLimits(const QString& record)
{
    // "$argon2id$v=19$m=65536,t=2,p=1$salt$digest" (argon2i too, the version optional).
    static const QRegularExpression form(QStringLiteral(
        "^\\$(argon2id|argon2i)\\$(?:v=(\\d{1,3})\\$)?m=(\\d{1,10}),t=(\\d{1,10}),p=(\\d{1,4})"
        "\\$[A-Za-z0-9+/]{8,}\\$[A-Za-z0-9+/]{16,}$"));
    // crypto_pwhash_STRBYTES includes the terminating NUL, so a record must be shorter than it to
    // fit the buffer that verify expects.
    if (record.size() >= int(crypto_pwhash_STRBYTES))
        return false;
    const QRegularExpressionMatch m = form.match(record);
    if (!m.hasMatch())
        return false;
    const bool id = m.captured(1) == QLatin1String("argon2id");
    const quint64 memKiB = m.captured(3).toULongLong(), ops = m.captured(4).toULongLong();
    const quint64 lanes = m.captured(5).toULongLong();
    const quint64 opsMin = id ? crypto_pwhash_argon2id_OPSLIMIT_MIN : crypto_pwhash_argon2i_OPSLIMIT_MIN;
    const quint64 opsMax = id ? crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE : crypto_pwhash_argon2i_OPSLIMIT_SENSITIVE;
    // libsodium's memory limits are in bytes, while the m= field counts KiB, hence the division by
    // 1024.
    const quint64 memMin = (id ? crypto_pwhash_argon2id_MEMLIMIT_MIN : crypto_pwhash_argon2i_MEMLIMIT_MIN) / 1024;
    const quint64 memMax = (id ? crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE : crypto_pwhash_argon2i_MEMLIMIT_SENSITIVE) / 1024;
    // Argon2 needs at least 8 KiB of memory per lane, so m=16 with p=3 is refused.
    return ops >= opsMin && ops <= opsMax && memKiB >= memMin && memKiB <= memMax && lanes >= 1
           && memKiB >= 8 * lanes;
}

QString damagedText(const QString& path)
{
    return QStringLiteral("رمز ورود ذخیره‌شده در «%1» آسیب دیده است").arg(QDir::toNativeSeparators(path));
}

QString recordPath(const QString& folder)
{
    return withSeparator(folder) + kRecordFile;
}

std::optional<QString> readRecord(const QString& folder, QString* error)
{
    QString text;
    switch (TextFile::readValue(recordPath(folder), text, error)) {
    case TextFile::Status::Ok:
        if (text.size() > kMaxLength && !hashWithinLimits(text)) {
            // Unknown form, or work factors that would hang the start or take gigabytes.
            if (error)
                *error = damagedText(recordPath(folder));
            return std::nullopt;
        }
        return text;
    case TextFile::Status::Missing:
        // A missing file means no password is set, which the caller treats as "open without a
        // prompt".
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
    // The interactive limits keep start-up fast. crypto_pwhash_str picks a random salt and writes
    // a NUL-terminated text into hashed.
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
        // sodium_memcmp compares only equal lengths, so the sizes are checked first. The
        // comparison takes the same time wherever the bytes first differ.
        ok = clear.size() == secret.size()
             && sodium_memcmp(clear.constData(), secret.constData(), size_t(clear.size())) == 0;
    } else if (hashWithinLimits(stored)) {
        // A valid hash text is ASCII, so Latin-1 keeps every character unchanged.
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
    // The QString buffer is overwritten before clear(), so the characters do not remain in freed
    // memory.
    text.fill(QChar(0));
    text.clear();
}

} // namespace varkul::security
