/*
 * Applies the member rules that need no database: digit conversion, mobile-number clean-up,
 * caption text, the ordered entry-form checks that build a MemberRow, and the per-cell checks the
 * grid model runs before storing. Every refusal comes back as a message text rather than an
 * exception.
 */
#include "MemberRules.h"

#include "MonthDay.h"

using namespace Qt::StringLiterals;

namespace contacts {

namespace {
// The ASCII digit of a Persian or Arabic-Indic digit; 0 for any other character.
char16_t foreignDigitValue(char16_t c)
{
    // Each block is ten consecutive code points, so the offset from its first one is the digit:
    // U+06F5 gives '5'.
    if (c >= 0x06F0 && c <= 0x06F9)
        return char16_t(u'0' + (c - 0x06F0));
    if (c >= 0x0660 && c <= 0x0669)  // Arabic-Indic digits, as some keyboards type them
        return char16_t(u'0' + (c - 0x0660));
    // 0 can mean "not a digit" because every accepted digit maps to a nonzero ASCII code.
    return 0;
}
}  // namespace

QString asciiDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (const char16_t d = foreignDigitValue(c.unicode()))
            c = QChar(d);
    }
    return out;
}

bool isAnyDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || foreignDigitValue(c.unicode()) != 0;
}

QString normaliseMobile(const QString& raw)
{
    const QString text = asciiDigits(raw);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A plus counts only at index 0: "+1 (2) 3" gives "+123", while "1+2" gives "12".
        if ((c >= u'0' && c <= u'9') || (c == u'+' && i == 0))
            out.append(c);
    }
    return out;
}

std::optional<QString> mobileNumber(const QString& raw)
{
    QString num = normaliseMobile(raw);
    // A lone plus survives normaliseMobile, so it is refused here.
    if (num.isEmpty() || num == u"+")
        return std::nullopt;
    return num;
}

QString countCaption(const QString& groupName, qint64 count)
{
    return groupName + QString(11, u' ') + QStringLiteral("تعداد اعضا") + QString(2, u' ')
        + QString::number(count);
}

QString shownCaption(const QString& caption)
{
    return QChar(0x200F) + caption;
}

namespace {

// Trims blanks and control characters from both ends.
QString trimmedOfControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    auto strip = [](QChar c) { return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F; };
    while (b < e && strip(s.at(b)))
        ++b;
    while (e > b && strip(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The two date checks of one date row. Returns false with `out` filled on refusal.
bool checkDate(const QString& dayText, const QString& monthText, const QString& year, const QString& incomplete,
               const QString& invalid, EntryCheck& out)
{
    const QString day = asciiDigits(dayText), month = asciiDigits(monthText);
    // Completeness is judged by length only; the year text is never converted, and its fixed
    // default already has more than four characters.
    if (day.size() < 2 || month.size() < 2 || year.size() < 4) {
        out.message = incomplete;
        return false;
    }
    // The key is "1300" + month + day, so month 07 and day 15 give "13000715"; a conversion error
    // takes precedence over validity.
    const MonthDayCheck c = checkMonthDayKey(QStringLiteral("1300") + month + day);
    if (c.conversionError) {
        out.conversionError = true;
        out.message = c.message;
        return false;
    }
    if (!c.valid) {
        out.message = invalid;
        return false;
    }
    return true;
}

// An empty text that stores as empty text, not as "no value".
QString nonNull(const QString& s)
{
    return s.isNull() ? QString(u""_s) : s;
}

}  // namespace

EntryCheck checkEntry(const MemberEntry& e)
{
    EntryCheck out;
    // Each check returns at once on failure, so only the first failing box is reported.
    if (e.nameOn && e.name.isEmpty()) {
        out.message = msg::NoName;
        return out;
    }
    if (e.familyOn && e.family.isEmpty()) {
        out.message = msg::NoFamily;
        return out;
    }
    if (e.birthOn && !checkDate(e.birthDay, e.birthMonth, e.birthYear, msg::BirthIncomplete, msg::BirthInvalid, out))
        return out;
    if (e.secondOn
        && !checkDate(e.secondDay, e.secondMonth, e.secondYear, msg::SecondIncomplete, msg::SecondInvalid, out))
        return out;
    // Blank or control-only text counts as missing, while text with no digit is reported as wrong
    // below.
    if (trimmedOfControls(e.mobile).isEmpty()) {
        out.message = msg::NoMobile;
        return out;
    }
    const auto num = mobileNumber(e.mobile);
    if (!num) {
        out.message = msg::BadMobile;
        return out;
    }
    out.ok = true;
    // Name and family are stored from their boxes whether their check boxes are ticked or not.
    out.row.name = nonNull(e.name.trimmed());
    out.row.family = nonNull(e.family.trimmed());
    out.row.num = *num;
    if (e.birthOn)
        out.row.tart = asciiDigits(e.birthMonth + u'/' + e.birthDay);
    if (e.secondOn)
        out.row.targ = asciiDigits(e.secondMonth + u'/' + e.secondDay);
    return out;
}

std::optional<QString> checkColumn(const QString& column, const QVariant& value)
{
    const QString text = value.isNull() ? QString() : value.toString();
    int width = 0;
    QString label;
    if (column == u"name") {
        width = NameWidth;
        label = QStringLiteral("نام");
    } else if (column == u"family") {
        width = FamilyWidth;
        label = QStringLiteral("نام خانوادگی");
    } else if (column == u"num") {
        width = NumWidth;
        label = QStringLiteral("شماره همراه");
        // Only num refuses an empty value; the other columns accept empty text.
        if (text.isEmpty())
            return QStringLiteral("ستون «%1» نمی تواند خالی باشد ؛ ردیف ثبت نشد").arg(label);
    } else if (column == u"tart") {
        width = DateWidth;
        label = QStringLiteral("تاریخ تولد");
    } else if (column == u"targ") {
        width = DateWidth;
        label = QStringLiteral("تاریخ قرارداد");
    } else {
        // Column names not listed here pass unchecked.
        return std::nullopt;
    }
    // Width counts UTF-16 code units, so a 16-character number exceeds NumWidth.
    if (text.size() > width)
        return QStringLiteral("متن ستون «%1» بیش از %2 حرف است ؛ ردیف ثبت نشد").arg(label).arg(width);
    return std::nullopt;
}

std::optional<QString> normaliseNumCell(QVariant& cell)
{
    const QString text = cell.isNull() ? QString() : cell.toString();
    // An empty cell is left unchanged so checkColumn() reports it as missing.
    if (text.isEmpty())
        return std::nullopt;
    const auto num = mobileNumber(text);
    if (!num)
        return msg::BadMobile;
    // The cell is rewritten in place, so the cleaned number is the one stored.
    cell = *num;
    return std::nullopt;
}

}  // namespace contacts
