#include "SmppParams.h"

#include <QFile>
#include <QUrlQuery>
#include <QRegularExpression>

namespace varkul::engine::smpp {

namespace {

// Stores the reason only when error is non-null, and always returns false, so each check can end
// with a single return fail(...).
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Accepts only a number that parses and lies in [low, high], bounds included; on failure *out
// keeps its earlier value, so a default stays in place.
bool readInt(const QString& value, int low, int high, int* out)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Allows 0x21 to 0x7E only, so a space or any non-ASCII character fails; an empty string passes.
bool printableAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

}  // namespace

// Same case-insensitive scheme test as parseSmppParameter, after trimming, but checks nothing past
// the scheme.
bool isSmppParameter(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("smpp://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("smpps://"), Qt::CaseInsensitive);
}

bool parseSmppParameter(const QString& text, SmppParams* out, QString* error)
{
    const QString t = text.trimmed();
    SmppParams p;
    QString rest;
    if (t.startsWith(QLatin1String("smpps://"), Qt::CaseInsensitive)) {
        p.tls = true;
        rest = t.mid(8);
    } else if (t.startsWith(QLatin1String("smpp://"), Qt::CaseInsensitive)) {
        rest = t.mid(7);
    } else {
        return fail(error, QStringLiteral("an SMPP connection starts with smpp:// or smpps://"));
    }

    QString query;
    // The query is split off at the first '?', so an '@' or ':' inside an option value cannot move
    // the split between system id and host.
    if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return fail(error, QStringLiteral("the SMPP connection lacks SYSTEM_ID@ before the host"));
    const QString userPart = rest.left(at);
    // A ':' in the user part is taken as user:password and refused, before any percent-decoding.
    if (userPart.contains(QLatin1Char(':')))
        return fail(error, QStringLiteral("the password does not belong in the connection; give it separately"));
    p.systemId = QUrl::fromPercentEncoding(userPart.toUtf8());
    if (p.systemId.isEmpty())
        return fail(error, QStringLiteral("the SMPP connection lacks the system id"));
    // The length is checked after decoding, so "%41%42" counts as the two characters "AB".
    if (p.systemId.size() > 15 || !printableAscii(p.systemId))
        return fail(error, QStringLiteral("the system id is at most 15 plain characters"));

    const QString hostPort = rest.mid(at + 1);
    // Either a bracketed IPv6 literal or letters, digits, '.' and '-', then ':' and one to five
    // digits, with an optional trailing '/'. Example: "[::1]:2775/" gives host "::1" once the
    // brackets are removed below.
    static const QRegularExpression hostRe(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):([0-9]{1,5})/?$"));
    const QRegularExpressionMatch m = hostRe.match(hostPort);
    if (!m.hasMatch())
        return fail(error, QStringLiteral("the SMPP connection needs HOST:PORT after the system id"));
    p.host = m.captured(1);
    if (p.host.startsWith(QLatin1Char('[')))
        p.host = p.host.mid(1, p.host.size() - 2);
    int port = 0;
    // Five digits allow up to 99999, so the range check catches 0 and anything above 65535.
    if (!readInt(m.captured(2), 1, 65535, &port))
        return fail(error, QStringLiteral("the port is a number from 1 to 65535"));
    p.port = quint16(port);

    bool tonGiven = false, npiGiven = false;
    const QUrlQuery items(query);
    // Keys are compared in lower case and values are fully decoded. A repeated key is checked
    // again and its last value wins.
    for (const auto& [rawKey, rawValue] : items.queryItems(QUrl::FullyDecoded)) {
        const QString key = rawKey.toLower();
        const QString value = rawValue;
        if (key == QLatin1String("window")) {
            if (!readInt(value, 1, 1000, &p.window))
                return fail(error, QStringLiteral("window is a number from 1 to 1000"));
        } else if (key == QLatin1String("system_type")) {
            if (value.size() > 12 || !printableAscii(value))
                return fail(error, QStringLiteral("system_type is at most 12 plain characters"));
            p.systemType = value;
        } else if (key == QLatin1String("source")) {
            if (value.size() > 20 || !printableAscii(value))
                return fail(error, QStringLiteral("source is at most 20 plain characters"));
            p.source = value;
        } else if (key == QLatin1String("ton")) {
            if (!readInt(value, 0, 6, &p.ton))
                return fail(error, QStringLiteral("ton is a number from 0 to 6"));
            tonGiven = true;
        } else if (key == QLatin1String("npi")) {
            if (!readInt(value, 0, 18, &p.npi))
                return fail(error, QStringLiteral("npi is a number from 0 to 18"));
            npiGiven = true;
        } else if (key == QLatin1String("tps")) {
            // 0 is kept as "no limit", and text() then leaves tps out.
            if (!readInt(value, 0, 100000, &p.tps))
                return fail(error, QStringLiteral("tps is a number from 0 (no limit) to 100000"));
        } else if (key == QLatin1String("ca")) {
            if (value.isEmpty())
                return fail(error, QStringLiteral("ca names a PEM certificate file"));
            p.caFile = value;
        } else if (key == QLatin1String("password")) {
            return fail(error, QStringLiteral("the password does not belong in the connection; give it separately"));
        } else {
            return fail(error, QStringLiteral("unknown SMPP option \"%1\"").arg(rawKey));
        }
    }
    // A sender name is alphanumeric, a number with + international.
    if (!p.source.isEmpty() && !tonGiven && !npiGiven) {
        static const QRegularExpression number(QStringLiteral("^\\+?[0-9]+$"));
        if (!number.match(p.source).hasMatch()) {
            p.ton = 5;
            p.npi = 0;
        } else if (p.source.startsWith(QLatin1Char('+'))) {
            p.ton = 1;
            p.npi = 1;
        } else {
            p.npi = 1;
        }
    }
    // The leading '+' is removed after the inference above, and also when ton or npi was given.
    if (p.source.startsWith(QLatin1Char('+')))
        p.source.remove(0, 1);
    // Checked after the loop, so the order of options in the query does not matter.
    if (!p.caFile.isEmpty() && !p.tls)
        return fail(error, QStringLiteral("ca is an option of smpps:// (SMPP over TLS)"));
    *out = p;
    return true;
}

// Writes no password. A host holding ':' is bracketed again, source always carries its ton and
// npi, and tps appears only when above 0. Only the ca path is percent-encoded, with '/' kept as
// is.
QString SmppParams::text() const
{
    QString s = QStringLiteral("%1://%2@%3:%4?window=%5")
                    .arg(tls ? QStringLiteral("smpps") : QStringLiteral("smpp"), systemId,
                         host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
                    .arg(port)
                    .arg(window);
    if (!systemType.isEmpty())
        s += QStringLiteral("&system_type=") + systemType;
    if (!source.isEmpty())
        s += QStringLiteral("&source=%1&ton=%2&npi=%3").arg(source).arg(ton).arg(npi);
    if (tps > 0)
        s += QStringLiteral("&tps=%1").arg(tps);
    if (!caFile.isEmpty())
        s += QStringLiteral("&ca=") + QString::fromUtf8(QUrl::toPercentEncoding(caFile, "/"));
    return s;
}

QString maskedParameter(const QString& text)
{
    if (!isSmppParameter(text.trimmed()))
        return text;
    QString shown = text;
    // Up to the last @ (a password may hold one): more hidden rather than less.
    static const QRegularExpression inUser(QStringLiteral("^(\\s*smpps?://[^:/@?]*):.*@"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression inQuery(QStringLiteral("([?&]password=)[^&]*"), QRegularExpression::CaseInsensitiveOption);
    shown.replace(inUser, QStringLiteral("\\1:***@"));
    shown.replace(inQuery, QStringLiteral("\\1***"));
    return shown;
}

// Returns a null string only when there is an error: an unreadable file, or a password longer than
// kMaxPasswordLength characters. A file gives its first line, read up to 4096 bytes, with trailing
// CR and LF removed.
QString smppPassword(const QString& passwordFile, QString* error)
{
    QString password;
    if (!passwordFile.isEmpty()) {
        QFile f(passwordFile);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read the password file %1").arg(passwordFile);
            return QString();
        }
        QByteArray line = f.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        password = QString::fromUtf8(line);
    } else {
        password = qEnvironmentVariable("VARKUL_SMPP_PASSWORD");
        // An unset variable becomes an empty but non-null string, so the caller's isNull test sees
        // an error only, not a missing password.
        if (password.isNull())
            password = QStringLiteral("");
    }
    if (password.size() > kMaxPasswordLength) {
        if (error)
            *error = QStringLiteral("an SMPP password is at most %1 characters").arg(kMaxPasswordLength);
        return QString();
    }
    return password;
}

}  // namespace varkul::engine::smpp
