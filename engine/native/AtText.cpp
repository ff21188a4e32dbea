#include "AtText.h"

#include <QRegularExpression>


#include <cctype>

namespace varkul::engine::native {

QList<QByteArray> atFields(const QByteArray& line) {
    QByteArray body = line;
    if (body.startsWith('+') || body.startsWith('^')) {
        const qsizetype colon = body.indexOf(':');
        if (colon >= 0) body = body.mid(colon + 1);
    }
    QList<QByteArray> fields;
    QByteArray current;
    bool quoted = false;
    for (char c : body) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    fields.append(current.trimmed());
    return fields;
}

namespace {

bool allHex(const QByteArray& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return !s.isEmpty();
}

QString fromUcs2Hex(const QByteArray& hex) {
    const QByteArray bin = QByteArray::fromHex(hex);
    QString out;
    for (qsizetype i = 0; i + 1 < bin.size(); i += 2)
        out.append(QChar(char16_t((uchar(bin[i]) << 8) | uchar(bin[i + 1]))));
    return out;
}

}  // namespace

QString atString(const QByteArray& value) {
    // Hexadecimal UCS2: four hex digits per character, the first of a
    // number or a Latin text being 00.
    if (value.size() >= 4 && value.size() % 4 == 0 && allHex(value) && value.startsWith("00"))
        return fromUcs2Hex(value);
    return QString::fromUtf8(value);
}

namespace {

// The default alphabet (0x1B: escape to the extension table).
const char16_t kGsmBasic[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', u' ', u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

char16_t gsmExtension(int septet) {
    switch (septet) {
    case 0x0A: return u'\f';
    case 0x14: return u'^';
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2F: return u'\\';
    case 0x3C: return u'[';
    case 0x3D: return u'~';
    case 0x3E: return u']';
    case 0x40: return u'|';
    case 0x65: return u'€';
    default: return u' ';
    }
}

}  // namespace

QByteArray packSeptets(const QString& text) {
    QList<int> septets;
    for (QChar c : text) {
        int code = -1;
        for (int i = 0; i < 128; ++i)
            if (kGsmBasic[i] == c.unicode() && i != 0x1B) {
                code = i;
                break;
            }
        if (code < 0) {
            for (int e = 0; e < 128 && code < 0; ++e)
                if (gsmExtension(e) == c.unicode() && c != u' ') {
                    septets.append(0x1B);
                    code = e;
                }
        }
        septets.append(code < 0 ? 0x3F : code);  // '?' for what the alphabet lacks
    }
    if (septets.size() % 8 == 7) septets.append(0x0D);  // a trailing zero septet would read as '@'
    QByteArray out;
    int bits = 0, acc = 0;
    for (int s7 : septets) {
        acc |= s7 << bits;
        bits += 7;
        while (bits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.append(char(acc & 0xFF));
    return out.toHex().toUpper();
}

std::optional<QString> unpackSeptets(const QByteArray& hex) {
    if (hex.isEmpty() || hex.size() % 2 || !allHex(hex)) return std::nullopt;
    const QByteArray bin = QByteArray::fromHex(hex);
    QList<int> septets;
    int bits = 0, acc = 0;
    for (char byte : bin) {
        acc |= uchar(byte) << bits;
        bits += 8;
        while (bits >= 7) {
            septets.append(acc & 0x7F);
            acc >>= 7;
            bits -= 7;
        }
    }
    if (!septets.isEmpty() && septets.size() % 8 == 0 && (septets.last() == 0x0D || septets.last() == 0))
        septets.removeLast();
    QString out;
    for (qsizetype i = 0; i < septets.size(); ++i) {
        if (septets[i] == 0x1B && i + 1 < septets.size())
            out.append(QChar(gsmExtension(septets[++i])));
        else
            out.append(QChar(kGsmBasic[septets[i]]));
    }
    return out;
}

QString ussdText(const QByteArray& line, bool packed) {
    const QList<QByteArray> f = atFields(line);
    if (f.size() < 2) return {};
    const QByteArray text = f[1];
    bool ok = false;
    const int dcs = f.size() > 2 ? f[2].toInt(&ok) : 15;
    if (!ok) return QString::fromUtf8(text);
    // Data coding of cell broadcast / USSD (3GPP 23.038): UCS2 for 72 (0x48),
    // for group 0100 with alphabet bits 10, and for 17 (0x11, UCS2 preceded by language).
    const bool ucs2 = dcs == 0x48 || dcs == 0x11 || ((dcs & 0xF0) == 0x40 && (dcs & 0x0C) == 0x08) ||
                      ((dcs & 0xF0) == 0x90 && (dcs & 0x0C) == 0x08);
    if (ucs2 && text.size() % 4 == 0 && allHex(text)) {
        QString s = fromUcs2Hex(text);
        if (dcs == 0x11 && s.size() >= 1) s = s.mid(1);  // the language character
        return s;
    }
    if (packed && !ucs2) {
        if (const auto s = unpackSeptets(text)) return *s;
    }
    return QString::fromUtf8(text);
}

std::optional<DeviceClock> parseCclk(const QByteArray& value) {
    QByteArray v = value.trimmed();
    if (v.startsWith("+CCLK:")) v = v.mid(6).trimmed();
    v.replace('"', "");
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{2,4})/(\d{1,2})/(\d{1,2}),(\d{1,2}):(\d{1,2}):(\d{1,2})(?:([+-])(\d{1,2}))?$)"));
    const auto m = re.match(QString::fromLatin1(v));
    if (!m.hasMatch()) return std::nullopt;
    int year = m.captured(1).toInt();
    if (year < 100) year += 2000;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    DeviceClock c;
    c.local = QDateTime(date, time, Qt::UTC);
    if (!m.captured(7).isEmpty()) {
        c.hasZone = true;
        c.zoneQuarters = m.captured(8).toInt() * (m.captured(7) == u"-" ? -1 : 1);
    }
    return c;
}

QByteArray formatCclk(const DeviceClock& clock) {
    const QDate d = clock.local.date();
    const QTime t = clock.local.time();
    QByteArray out = QString::asprintf("%02d/%02d/%02d,%02d:%02d:%02d", d.year() % 100, d.month(), d.day(), t.hour(),
                                       t.minute(), t.second())
                         .toLatin1();
    const int q = clock.zoneQuarters;
    out += (q < 0 ? '-' : '+') + QString::asprintf("%02d", q < 0 ? -q : q).toLatin1();
    return out;
}

QString formatDeviceTime(const DeviceClock& clock) {
    return clock.local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<DeviceClock> parseDeviceTime(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})[/-](\d{1,2})[/-](\d{1,2})[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*(?:([+-])(\d{1,2}):?(\d{2})?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!date.isValid() || !time.isValid() || date.year() < 2000 || date.year() > 2099) return std::nullopt;
    DeviceClock c;
    c.local = QDateTime(date, time, Qt::UTC);
    int offsetMinutes;
    if (!m.captured(7).isEmpty()) {
        offsetMinutes = m.captured(8).toInt() * 60 + m.captured(9).toInt();
        if (m.captured(7) == u"-") offsetMinutes = -offsetMinutes;
    } else {
        offsetMinutes = QDateTime(date, time).offsetFromUtc() / 60;
    }
    if (offsetMinutes % 15 != 0 || offsetMinutes < -48 * 15 || offsetMinutes > 56 * 15) return std::nullopt;
    c.zoneQuarters = offsetMinutes / 15;
    c.hasZone = true;
    return c;
}

}  // namespace varkul::engine::native
