/*
 * Decides whether a text goes out in the GSM 7-bit alphabet or in UCS2, and cuts it into SMS parts
 * by counting septets (GSM) or UTF-16 units (UCS2) against per-part limits. splitSmsText is the
 * only cutting routine: smsPartsToSend and smsCodingInfo both build on it, so the count shown to a
 * user and the parts actually sent come from the same cut.
 */
#include "SmsCoding.h"

#include "GsmAlphabet.h"

namespace varkul::engine {

int gsmSeptets(QChar c)
{
    return gsm::septetCost(c);
}

bool fitsGsmAlphabet(const QString& text)
{
    // A cost of 0 marks a character in neither table, and one such character switches the whole
    // text to UCS2.
    for (QChar c : text)
        if (gsmSeptets(c) == 0)
            return false;
    return true;
}

QStringList splitSmsText(const QString& text, bool concatenated, bool* ucs2Out)
{
    const bool ucs2 = !fitsGsmAlphabet(text);
    if (ucs2Out)
        *ucs2Out = ucs2;
    QStringList parts;
    if (text.isEmpty())
        return parts;
    const int single = ucs2 ? 70 : 160;
    const int multi = ucs2 ? 67 : 153;
    auto cost = [&](int i) { return ucs2 ? 1 : gsmSeptets(text.at(i)); };
    int total = 0;
    for (int i = 0; i < text.size(); ++i)
        total += cost(i);
    // A text that fits one plain message goes whole even with concatenation on; only a longer text
    // is cut at the smaller per-part limit.
    if (total <= single) {
        parts << text;
        return parts;
    }
    const int limit = concatenated ? multi : single;
    int start = 0, used = 0;
    for (int i = 0; i < text.size(); ++i) {
        int c = cost(i);
        int width = 1;
        // The pair is costed and stepped over as one unit, so a cut can fall before it but never
        // between its halves.
        if (ucs2 && text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = 2;
            width = 2;
        }
        // Greedy cut before the character that would overflow: 161 GSM septets give 153 and 8 with
        // concatenation, 160 and 1 without; a 2-septet character at septet 153 starts the next
        // part.
        if (used + c > limit) {
            parts << text.mid(start, i - start);
            start = i;
            used = 0;
        }
        used += c;
        i += width - 1;
    }
    parts << text.mid(start);
    return parts;
}

QStringList smsPartsToSend(const QString& text, bool concatenated, bool* ucs2)
{
    QStringList parts = splitSmsText(text, concatenated, ucs2);
    if (parts.isEmpty())
        parts << QString();
    if (parts.size() > kMaxSmsParts)
        parts.clear();
    return parts;
}

CodingInfo smsCodingInfo(const QString& text, bool concatenated)
{
    CodingInfo info;
    const QStringList parts = splitSmsText(text, concatenated, &info.ucs2);
    info.count = int(parts.size());
    const bool multi = concatenated && parts.size() > 1;
    // The empty text gives "0,160,GSM"; 153/67 appear only when the text is really split into
    // concatenated parts.
    info.limit = info.ucs2 ? (multi ? 67 : 70) : (multi ? 153 : 160);
    return info;
}

QString smsCodingInfoText(const QString& text, bool concatenated)
{
    const CodingInfo info = smsCodingInfo(text, concatenated);
    return QStringLiteral("%1,%2,%3").arg(info.count).arg(info.limit).arg(info.ucs2 ? "UCS2" : "GSM");
}

}  // namespace varkul::engine
