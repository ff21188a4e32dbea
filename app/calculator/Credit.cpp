/*
 * Parses the calculator's whole-number inputs and multiplies price, parts and member count,
 * returning either a message or the credit.
 */
#include "Credit.h"

namespace varkul::calculator {

std::optional<qint64> parseWhole(const QString& text, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    bool overflow = false;
    // digitValue accepts any Unicode decimal digit, so Persian digits parse; after an overflow the
    // loop still checks each character, so a non-digit gives a plain nullopt rather than tooLarge.
    for (QChar c : t) {
        const int digit = c.digitValue();
        if (digit < 0)
            return std::nullopt;
        // E.g. "9223372036854775808" overflows only on the final add of 8.
        if (!overflow
            && (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_add_overflow(value, qint64(digit), &value)))
            overflow = true;
    }
    if (overflow) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    return value;
}

QString partsFromCodingInfo(const QString& info)
{
    QString count;
    for (QChar c : info) {
        // Stops at the first non-digit, normally the comma; a leading comma gives an empty count.
        if (!c.isDigit())
            break;
        count += c;
    }
    return count;
}

Outcome computeCredit(const QString& priceText, bool groupChosen, const QString& partsText,
                      const std::function<std::optional<qint64>()>& memberCount)
{
    bool tooLarge = false;
    const std::optional<qint64> price = parseWhole(priceText, &tooLarge);
    // tooLarge is tested first because parseWhole returns nullopt for overflow too.
    if (tooLarge)
        return {kTooLarge, {}};
    if (!price || *price == 0)
        return {kNoPrice, {}};
    if (!groupChosen)
        return {kNoGroup, {}};
    const std::optional<qint64> parts = parseWhole(partsText, &tooLarge);
    if (tooLarge)
        return {kTooLarge, {}};
    if (!parts || *parts == 0)
        return {kNoParts, {}};
    // The member count is read only after every input check has passed.
    const std::optional<qint64> members = memberCount();
    if (!members)
        return {kFailed, {}};
    qint64 credit = 0;
    // E.g. price 1000000000 × parts 10 × members 1000000000 is 10^19, beyond the 64-bit range, so
    // kTooLarge.
    if (__builtin_mul_overflow(*price, *parts, &credit) || __builtin_mul_overflow(credit, *members, &credit))
        return {kTooLarge, {}};
    return {{}, credit};
}

} // namespace varkul::calculator
