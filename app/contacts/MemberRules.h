#pragma once
// Rules of member entry that need no database and no widgets: the number
// clean-up, the member-count caption, the entry checks and the row they build.

#include <QString>
#include <QVariant>
#include <optional>

namespace contacts {

// Messages of the group and member pages.
namespace msg {
inline const QString NoGroupName = QStringLiteral("ابتدا نام گروه جدید را وارد نمایید");
inline const QString DuplicateName = QStringLiteral("نام وارد شده از قبل موجود می باشد");
inline const QString GroupCreated = QStringLiteral("گروه جدید ثبت گردید");
inline const QString ChooseGroupFirst = QStringLiteral("ابتدا نام گروه مود نظر را از لیست انتخاب نمایید");
inline const QString ConfirmDelete = QStringLiteral("آیا از حذف این گروه مطمئنید؟");
inline const QString OperationFailed = QStringLiteral("عملیات با مشکل مواجه گردید");
inline const QString GroupDeleted = QStringLiteral("گروه انتخاب شده حذف گردید");

inline const QString ChooseEntryGroup = QStringLiteral("ابتدا گروه مورد نظر جهت ورود اطلاعات اعضا را انتخاب نمایید");
inline const QString NoName = QStringLiteral("لطفا نام شخص مود نظر را وارد نمایید");
inline const QString NoFamily = QStringLiteral("لطفا نام خانوادگی شخص مورد نظر را وارد نمایید");
inline const QString BirthIncomplete = QStringLiteral("لطفا تاریخ تولد را به طور کامل وارد نمایید ,  به عنوان مثال  03/08");
inline const QString BirthInvalid = QStringLiteral("تاریخ تولد وارد شده مشکل زمانی داشته و صحیح نمی باشد");
inline const QString SecondIncomplete = QStringLiteral("لطفا تاریخ قرارداد را به طور کامل وارد نمایید ,  به عنوان مثال  03/08");
inline const QString SecondInvalid = QStringLiteral("تاریخ قرارداد وارد شده مشکل زمانی داشته و صحیح نمی باشد");
inline const QString NoMobile = QStringLiteral("لطفا شماره همراه فرد مورد نظر را وارد نمایید");
inline const QString BadMobile = QStringLiteral("شماره وارد شده صحیح نمی باشد");
inline const QString MemberStored = QStringLiteral("اطلاعات ثبت گردید");

inline const QString YearNotNeeded = QStringLiteral("نیازی به وارد کردن سال نمی باشد");
inline const QString SecondDateHint = QStringLiteral(
    "این قسمت مربوط به درج تاریخهای متفرقه از جمله تاریخ عقد قرارداد , تاریخ ازدواج و غیره می باشد");
// Three lines, a blank line between each pair.
inline const QString NameHint = QStringLiteral(
    "در صورت استفاده نام و نام خانوادگی اعضا در متن پیام و تمایل به\n\n"
    "درج کلماتی از قبیل \"سرکارخانم  یا جناب آقای\" قبل از نام مخاطب\n\n"
    "کلمه  یا کلمات مورد نظر خود را نیز همراه  نام  افراد  وارد  نمایید ,");
}  // namespace msg

// Text of the year boxes; it never changes.
inline const QString YearBoxText = QStringLiteral("13 X X");
// The year hint of the date filter: the century of the Solar Hijri year, then
// "X X" ("14 X X" in 1405).
inline QString yearHintText(int solarYear)
{
    return QString::number(solarYear / 100) + QStringLiteral(" X X");
}

// Column limits of a member table.
inline constexpr int NameWidth = 40;
inline constexpr int FamilyWidth = 50;
inline constexpr int NumWidth = 15;
inline constexpr int DateWidth = 5;
inline constexpr int GroupNameWidth = 50;

// Turns Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits into
// ASCII ones and leaves every other character as it is.
QString asciiDigits(const QString& text);
// True for an ASCII, Persian or Arabic-Indic digit.
bool isAnyDigit(QChar c);

// Keeps ASCII digits, turns Persian (U+06F0..U+06F9) and Arabic-Indic
// (U+0660..U+0669) digits into ASCII ones, keeps "+" only when it is the very
// first character of `raw`, and drops everything else.
QString normaliseMobile(const QString& raw);
// The number to store for `raw`: normaliseMobile(raw) when that holds at least one
// digit ("+" alone is no number), otherwise nothing.
std::optional<QString> mobileNumber(const QString& raw);

// "<group>" + 11 blanks + "تعداد اعضا" + 2 blanks + count.
QString countCaption(const QString& groupName, qint64 count);
// The caption as a label shows it: a right-to-left mark first, so that a group
// name in Latin letters still starts at the right, before the member count.
QString shownCaption(const QString& caption);

// What the entry boxes of the define-groups page hold.
struct MemberEntry {
    bool nameOn = false, familyOn = false, birthOn = false, secondOn = false;
    QString name, family;
    QString birthDay, birthMonth, birthYear = YearBoxText;
    QString secondDay, secondMonth, secondYear = YearBoxText;
    QString mobile;
};

// A member row as it is stored; a null QVariant stores as "no value".
struct MemberRow {
    QVariant id;
    QString name, family, num;
    QVariant tart, targ;
};

// Outcome of the entry checks. `error` separates a conversion error (a date box
// holding something other than digits) from the page's ordinary refusals.
struct EntryCheck {
    bool ok = false;
    bool conversionError = false;
    QString message;
    MemberRow row;  // filled when ok; `id` left to the caller
};

// Runs the checks of the entry boxes in their fixed order (name, family, birthday,
// second date, mobile presence, mobile clean-up) and builds the row on success.
EntryCheck checkEntry(const MemberEntry& e);

// Checks one member column against the table's limits, as the edit grid stores
// it: widths, and `num` required (not null, not empty). Returns a message when
// the value cannot be stored.
std::optional<QString> checkColumn(const QString& column, const QVariant& value);

// The number cell of a grid row as the add form stores it: a typed number is replaced
// by mobileNumber() of it; one without any digit is refused with msg::BadMobile. An
// empty cell is left for checkColumn() to refuse.
std::optional<QString> normaliseNumCell(QVariant& cell);

}  // namespace contacts
