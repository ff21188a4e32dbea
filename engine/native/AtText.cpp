/*
 * Parses and formats the values found inside AT answers: it splits a result line into fields,
 * reads strings that may arrive as UCS2 hex, packs service codes into GSM septets, extracts USSD
 * answer text, and handles the device clock. DeviceClock carries the wall time with its zone in
 * quarter hours between the +CCLK pair parseCclk/formatCclk and the user-facing pair
 * formatDeviceTime/parseDeviceTime.
 */
#include "AtText.h"

#include "GsmAlphabet.h"
#include "UssdText.h"

#include <QRegularExpression>


#include <cctype>

namespace varkul::engine::native {

QList<QByteArray> atFields(const QByteArray& line) {
    QByteArray body = line;
    // Only a + or ^ command prefix is cut, so a line without one, such as a PDU, is split whole;
    // +CMTI: "SM",3 gives SM and 3.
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
    // The last field is appended after the loop, so an empty line still yields one empty field.
    fields.append(current.trimmed());
    return fields;
}

namespace {

bool allHex(const QByteArray& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // An empty value does not count as hex, so atString never passes it to the UCS2 decoder.
    return !s.isEmpty();
}

}  // namespace

// For example, 00480069 (eight hex digits with a leading 00) is decoded as UCS2; anything that
// fails the test is taken as UTF-8.
QString atString(const QByteArray& value) {
    // Hexadecimal UCS2: four hex digits per character, the first of a
    // number or a Latin text being 00.
    if (value.size() >= 4 && value.size() % 4 == 0 && allHex(value) && value.startsWith("00"))
        return fromUcs2Hex(value);
    return QString::fromUtf8(value);
}

QByteArray packSeptets(const QString& text) {
    std::vector<int> septets;
    gsm::encode(text, &septets, 0x3F);  // '?' for what the alphabet lacks
    // Seven septets fill only 49 of 56 bits, leaving seven spare bits; adding CR makes eight
    // septets, which fill exactly seven octets.
    if (septets.size() % 8 == 7) septets.push_back(0x0D);  // a trailing zero septet would read as '@'
    const std::vector<unsigned char> packed = gsm::pack(septets);
    return QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size())).toHex().toUpper();
}

std::optional<QString> unpackSeptets(const QByteArray& hex) { return packedUssdText(hex, true); }

QString ussdText(const QByteArray& line, bool packed, bool gsmCharset) {
    const QList<QByteArray> f = atFields(line);
    if (f.size() < 2) return {};
    bool ok = false;
    // dcs becomes -1 when the third field is missing or not a number; +CUSD: 0,"Balance",15 gives
    // the text Balance and dcs 15.
    const int dcs = f.size() > 2 ? f[2].toInt(&ok) : -1;
    return ussdAnswerText(f[1], ok ? dcs : -1, packed, gsmCharset);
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
    // A two-digit year is taken as 20yy, so 26 reads as 2026.
    if (year < 100) year += 2000;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // QDate and QTime reject values the pattern lets through, such as month 13 or 31 April.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    DeviceClock c;
    // Stored as UTC so the wall-clock fields stay exactly as given, with no local daylight-saving
    // shift; the zone lives in zoneQuarters.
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
    // The zone is always written, as +00 when hasZone is false; a zoneQuarters of -14 becomes
    // "-14".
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
    // Limited to 2000–2099 because formatCclk writes the year modulo 100 and parseCclk adds 2000
    // back.
    if (!date.isValid() || !time.isValid() || date.year() < 2000 || date.year() > 2099) return std::nullopt;
    DeviceClock c;
    c.local = QDateTime(date, time, Qt::UTC);
    int offsetMinutes;
    if (!m.captured(7).isEmpty()) {
        // "+03:30" gives 210 minutes and so 14 quarters; a missing minutes group reads as 0, and a
        // minus sign negates the whole sum.
        offsetMinutes = m.captured(8).toInt() * 60 + m.captured(9).toInt();
        if (m.captured(7) == u"-") offsetMinutes = -offsetMinutes;
    } else {
        // Without a zone, the computer's local offset at that date and time is used, so daylight
        // saving at that moment counts.
        offsetMinutes = QDateTime(date, time).offsetFromUtc() / 60;
    }
    // Only offsets from -12:00 to +14:00 are accepted; "+05:50" (350 minutes) is refused because
    // it is not a whole number of quarter hours.
    if (offsetMinutes % 15 != 0 || offsetMinutes < -48 * 15 || offsetMinutes > 56 * 15) return std::nullopt;
    c.zoneQuarters = offsetMinutes / 15;
    c.hasZone = true;
    return c;
}

}  // namespace varkul::engine::native
