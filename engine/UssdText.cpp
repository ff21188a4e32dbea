#include "UssdText.h"

#include "GsmAlphabet.h"

#include <vector>

namespace varkul::engine {

QString fromUcs2Hex(const QByteArray& hex) {
    const QByteArray bin = QByteArray::fromHex(hex);
    QString out;
    for (qsizetype i = 0; i + 1 < bin.size(); i += 2)
        out.append(QChar(char16_t((uchar(bin[i]) << 8) | uchar(bin[i + 1]))));
    return out;
}

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool allHex(const QByteArray& s) {
    for (char c : s)
        if (!isHexDigit(c)) return false;
    return !s.isEmpty();
}

bool allDecimal(const QByteArray& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A character of ordinary text in the default alphabet: not a control other
// than a line break, not one of the Greek capitals, which a wrong reading of
// octets gives far more often than a balance answer does.
bool plainGsmChar(QChar c) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u'\r') return true;
    if (u >= 0x20 && u < 0x7F) return true;
    static const QString latin = QStringLiteral("£¥èéùìòÇØøÅåÆæßÉÄÖÑÜ§¿¡¤äöñüà€");
    return latin.contains(c);
}

// Characters a UCS2 answer plausibly holds: Latin, Persian and Arabic letters and
// digits, their joiners and marks, line breaks.
bool plainUcs2Char(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0x24F) ||
           (u >= 0x600 && u <= 0x6FF) || (u >= 0x200C && u <= 0x200F) || (u >= 0xFB50 && u <= 0xFEFF);
}

std::optional<QString> unpackHex(const QByteArray& hex) {
    if (hex.isEmpty() || hex.size() % 2 || !allHex(hex)) return std::nullopt;
    const QByteArray bin = QByteArray::fromHex(hex);
    std::vector<int> septets = gsm::unpack(reinterpret_cast<const unsigned char*>(bin.constData()),
                                           size_t(bin.size()), int(bin.size()) * 8 / 7);
    // Eight septets in seven octets: the last is the filler (zero, or CR by 23.038).
    if (!septets.empty() && septets.size() % 8 == 0 && (septets.back() == 0x0D || septets.back() == 0))
        septets.pop_back();
    return gsm::decode(septets);
}

}  // namespace

UssdAlphabet ussdAlphabet(int dcs) {
    // 3GPP TS 23.038 section 5: 0000xxxx and 0010xxxx languages in 7 bits, 0001 0000
    // 7 bits after a language mark, 0001 0001 UCS2 after a language mark, 01xx (general
    // coding) and 1001 (message class) with the alphabet in bits 3..2, 1111 with bit 2.
    if (dcs < 0) return UssdAlphabet::Gsm7;
    if (dcs == 0x11) return UssdAlphabet::Ucs2Language;
    const int group = (dcs >> 4) & 0x0F;
    if ((group & 0x0C) == 0x04 || group == 0x09) {
        switch ((dcs >> 2) & 0x03) {
        case 1: return UssdAlphabet::EightBit;
        case 2: return UssdAlphabet::Ucs2;
        default: return UssdAlphabet::Gsm7;
        }
    }
    if (group == 0x0F) return (dcs & 0x04) ? UssdAlphabet::EightBit : UssdAlphabet::Gsm7;
    return UssdAlphabet::Gsm7;
}

QString fromGsmCharset(const QByteArray& bytes) {
    for (char b : bytes)
        if (uchar(b) >= 0x80) return QString::fromUtf8(bytes);
    std::vector<int> septets;
    septets.reserve(size_t(bytes.size()));
    for (char b : bytes) septets.push_back(uchar(b));
    return gsm::decode(septets);
}

// When a 7-bit answer is packed septets in hexadecimal:
//  - always, when the modem took the request only that way (it answers alike);
//  - otherwise only when all of these hold: an even number (at least eight) of
//    hexadecimal digits, at least one of them a letter A-F (digits alone are a
//    number such as "12345678" or "09121234567", and stay text); and its septets
//    read as ordinary text: every character a printable one of the default
//    alphabet (no controls but line breaks, no Greek capitals) and at least 60%
//    of them Latin letters, digits or spaces. A plain word made of hex letters
//    ("CAFE", "DEADBEEF") reads as noise when unpacked and stays as it is.
std::optional<QString> packedUssdText(const QByteArray& hex, bool modemPacks) {
    const std::optional<QString> text = unpackHex(hex);
    if (!text || modemPacks) return text;
    if (hex.size() < 8 || allDecimal(hex) || text->isEmpty()) return std::nullopt;
    qsizetype common = 0;
    for (QChar c : *text) {
        if (!plainGsmChar(c)) return std::nullopt;
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ') ++common;
    }
    if (common * 10 < text->size() * 6) return std::nullopt;
    return text;
}

std::optional<QString> hexUssdText(const QByteArray& field) {
    if (!allHex(field)) return std::nullopt;
    if (field.size() >= 8 && field.size() % 4 == 0) {
        const QString s = fromUcs2Hex(field);
        bool plain = true;
        for (QChar c : s) plain = plain && plainUcs2Char(c);
        if (plain) return s;
    }
    return packedUssdText(field, false);
}

QString ussdAnswerText(const QByteArray& field, int dcs, bool modemPacks, bool gsmCharset) {
    const UssdAlphabet alphabet = ussdAlphabet(dcs);
    if ((alphabet == UssdAlphabet::Ucs2 || alphabet == UssdAlphabet::Ucs2Language) && field.size() % 4 == 0 &&
        allHex(field)) {
        QString s = fromUcs2Hex(field);
        if (alphabet == UssdAlphabet::Ucs2Language) s = s.mid(1);  // the language mark
        return s;
    }
    if (alphabet == UssdAlphabet::Gsm7 && (dcs >= 0 || modemPacks)) {
        if (const auto s = packedUssdText(field, modemPacks)) return *s;
    }
    // Without a data coding scheme the text itself tells hex from text, as for
    // libgammu's texts: UCS2 or packed septets in hexadecimal, else plain text.
    if (dcs < 0 && !modemPacks) {
        if (const auto s = hexUssdText(field)) return *s;
    }
    return gsmCharset ? fromGsmCharset(field) : QString::fromUtf8(field);
}

namespace {

bool isLanguageLetter(int c) { return c >= 'a' && c <= 'z'; }

// The two octets of an ISO 639 language mark (coding 17) read as one UCS2
// character: two letters as octets ("fa" is U+6661), or packed as two septets
// (U+E630).
bool isLanguageMark(QChar c) {
    const int high = c.unicode() >> 8, low = c.unicode() & 0xFF;
    if (isLanguageLetter(high) && isLanguageLetter(low)) return true;
    const int first = high & 0x7F, second = (high >> 7) | ((low & 0x3F) << 1);
    return (low & 0xC0) == 0 && isLanguageLetter(first) && isLanguageLetter(second);
}

}  // namespace

QString readableUssd(const QString& text) {
    const QByteArray field = text.trimmed().toLatin1();
    if (field.size() == text.trimmed().size()) {
        if (const auto s = hexUssdText(field)) return *s;
    }
    // libgammu keeps the language mark of a coding-17 answer as its first character.
    if (text.size() >= 2 && isLanguageMark(text.at(0))) {
        bool plain = true;
        for (qsizetype i = 1; i < text.size() && plain; ++i) plain = plainUcs2Char(text.at(i));
        if (plain) return text.mid(1);
    }
    return text;
}

}  // namespace varkul::engine
