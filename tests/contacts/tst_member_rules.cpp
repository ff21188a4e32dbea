// Entry checks and number clean-up of the member entry, without a database.

#include "MemberRules.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Every Persian or Arabic-Indic literal in these tests goes through this, so expected and actual
// values are both QStrings built from the same UTF-8 bytes.
QString fa(const char* s) { return QString::fromUtf8(s); }

// One row of the mobile table: raw is the text as typed, stored is what normaliseMobile must
// return for it, and an empty stored means nothing of the input survives.
struct MobileCase {
    const char* raw;
    const char* stored;
};

}  // namespace

TEST(MemberRules, MobileNormalisation)
{
    // The rows cover each digit script and the separators, and show that only a plus in the very
    // first position survives: "++1" keeps one plus, while " +1" loses it because the blank comes
    // first. Tabs and newlines are dropped like blanks.
    const MobileCase cases[] = {
        {"۱ ۲-۳", "123"},             // Persian digits, blank and dash dropped
        {"+ 12", "+12"},              // plus as first character
        {"1+2", "12"},                // plus later is dropped
        {" +1", "1"},                 // plus not first (the blank is) is dropped
        {"abc", ""},                  // letters only
        {"(0912) 123-4567", "09121234567"},
        {"٠٩١٢ ۳٤5", "09123" "45"},   // Arabic-Indic digits count too, mixed with the others
        {"۰۹۱۲", "0912"},
        {"++1", "+1"},
        {"0912\t\n", "0912"},
    };
    for (const auto& c : cases) {
        // The raw text is streamed after the check so that a failing row can be told apart in the
        // output.
        EXPECT_EQ(normaliseMobile(fa(c.raw)), fa(c.stored)) << c.raw;
        // A number to store needs a digit: "" and a lone "+" are none.
        const bool number = QString(fa(c.stored)).contains(QRegularExpression(QStringLiteral("[0-9]")));
        // mobileNumber must agree with normaliseMobile whenever the result holds a digit and give
        // nullopt otherwise. So "abc", whose stored form is "", gives nullopt, while "+ 12" gives
        // "+12".
        EXPECT_EQ(mobileNumber(fa(c.raw)), number ? std::optional<QString>(fa(c.stored)) : std::nullopt) << c.raw;
    }
    // Both of these normalise to a lone "+", which holds no digit. The second loses its blanks and
    // dash first.
    EXPECT_EQ(mobileNumber(QStringLiteral("+")), std::nullopt);
    EXPECT_EQ(mobileNumber(QStringLiteral(" + -")), std::nullopt);
}

TEST(MemberRules, CountCaption)
{
    // With label "A" and count 12, the caption is the label, 11 blanks, the caption text, two
    // blanks and the count. This pins the padding for a one-character label.
    EXPECT_EQ(countCaption(QStringLiteral("A"), 12),
              QStringLiteral("A") + QString(11, u' ') + fa("تعداد اعضا") + QStringLiteral("  12"));
}

namespace {

// Builds an entry that passes every check: all four ticks are on, name and family carry blanks to
// be trimmed, both dates use two-digit days and months, and the mobile is digits only. birthYear
// stays empty, which the checks accept, whereas a two-character year counts as incomplete.
MemberEntry full()
{
    MemberEntry e;
    e.nameOn = e.familyOn = e.birthOn = e.secondOn = true;
    e.name = fa(" سرکارخانم مریم ");
    e.family = fa("احمدی ");
    e.birthDay = "08";
    e.birthMonth = "03";
    e.secondDay = "30";
    e.secondMonth = "12";
    e.mobile = "09121234567";
    return e;
}

// what names the row in failure output, and change alters a fresh full() entry.
struct CheckCase {
    const char* what;
    std::function<void(MemberEntry&)> change;
    QString message;  // empty: accepted
    // Marks rows whose date boxes hold a non-digit. These must fail with conversionError set and
    // some message whose wording is not pinned.
    bool conversion = false;
};

}  // namespace

TEST(MemberRules, EntryChecksInOrder)
{
    // The rows pin the order of the checks: name, family, birthday, second date, mobile. Rows that
    // break two things at once expect the earlier message. Day 31 is accepted in month 6 but
    // refused in month 7, and month 12 takes 30 but refuses 31.
    const CheckCase cases[] = {
        {"all filled", [](MemberEntry&) {}, {}},
        {"name ticked, empty", [](MemberEntry& e) { e.name.clear(); }, msg::NoName},
        {"name of blanks is text", [](MemberEntry& e) { e.name = "   "; }, {}},
        {"name checked before mobile", [](MemberEntry& e) { e.name.clear(); e.mobile.clear(); }, msg::NoName},
        {"family ticked, empty", [](MemberEntry& e) { e.family.clear(); }, msg::NoFamily},
        {"birthday one-digit day", [](MemberEntry& e) { e.birthDay = "8"; }, msg::BirthIncomplete},
        {"birthday year box short", [](MemberEntry& e) { e.birthYear = "13"; }, msg::BirthIncomplete},
        {"birthday 31 of month 7", [](MemberEntry& e) { e.birthDay = "31"; e.birthMonth = "07"; }, msg::BirthInvalid},
        {"birthday 31 of month 6", [](MemberEntry& e) { e.birthDay = "31"; e.birthMonth = "06"; }, {}},
        {"birthday month 13", [](MemberEntry& e) { e.birthMonth = "13"; }, msg::BirthInvalid},
        {"birthday day 00", [](MemberEntry& e) { e.birthDay = "00"; }, msg::BirthInvalid},
        {"birthday pasted letter", [](MemberEntry& e) { e.birthDay = "0a"; }, {}, true},
        {"birthday pasted Persian digits", [](MemberEntry& e) { e.birthDay = fa("۰۸"); e.birthMonth = fa("٠٣"); }, {}},
        {"birthday Persian 31 of month 7", [](MemberEntry& e) { e.birthDay = fa("۳۱"); e.birthMonth = "07"; }, msg::BirthInvalid},
        {"birthday before second date",
         [](MemberEntry& e) { e.birthDay = "8"; e.secondDay = "1"; }, msg::BirthIncomplete},
        {"second date incomplete", [](MemberEntry& e) { e.secondMonth = "1"; }, msg::SecondIncomplete},
        {"second date 31 of month 12", [](MemberEntry& e) { e.secondDay = "31"; }, msg::SecondInvalid},
        {"second date pasted letter", [](MemberEntry& e) { e.secondMonth = "x1"; }, {}, true},
        {"bad date ignored when unticked", [](MemberEntry& e) { e.birthOn = false; e.birthDay = "x"; }, {}},
        {"mobile blanks only", [](MemberEntry& e) { e.mobile = "  \t "; }, msg::NoMobile},
        {"mobile letters only", [](MemberEntry& e) { e.mobile = "abc"; }, msg::BadMobile},
        {"mobile plus only", [](MemberEntry& e) { e.mobile = "+"; }, msg::BadMobile},
        {"mobile plus and blanks", [](MemberEntry& e) { e.mobile = "+ -"; }, msg::BadMobile},
        {"dates checked before mobile", [](MemberEntry& e) { e.mobile.clear(); e.secondDay = "32"; }, msg::SecondInvalid},
    };
    for (const auto& c : cases) {
        // A fresh full() per row keeps one row's change from leaking into the next.
        MemberEntry e = full();
        c.change(e);
        const EntryCheck r = checkEntry(e);
        // ok holds only for accepted rows. A conversion row has an empty expected message yet must
        // still fail.
        EXPECT_EQ(r.ok, c.message.isEmpty() && !c.conversion) << c.what;
        EXPECT_EQ(r.conversionError, c.conversion) << c.what;
        // Only refusals with a fixed text compare the message itself.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(r.message, c.message) << c.what;
        }
        if (c.conversion) {
            EXPECT_FALSE(r.message.isEmpty()) << c.what;
        }
    }
}

TEST(MemberRules, RowBuiltFromBoxes)
{
    // Name and family come back trimmed, and dates are stored month first, so birth day "08" of
    // month "03" reads "03/08".
    const EntryCheck r = checkEntry(full());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.row.name, fa("سرکارخانم مریم"));
    EXPECT_EQ(r.row.family, fa("احمدی"));
    EXPECT_EQ(r.row.num, "09121234567");
    EXPECT_EQ(r.row.tart.toString(), "03/08");
    EXPECT_EQ(r.row.targ.toString(), "12/30");

    // Dates pasted with Persian digits are stored with ASCII ones.
    MemberEntry persian = full();
    persian.secondDay = fa("۲۹");
    persian.secondMonth = fa("۱۲");
    EXPECT_EQ(checkEntry(persian).row.targ.toString(), "12/29");

    // Nothing ticked: empty (not missing) name and family, no dates. A name typed
    // while ticked and then unticked is still stored.
    MemberEntry e;
    e.mobile = "+98 912";
    e.family = fa("رضایی");
    // Only the mobile and family are filled; "+98 912" loses its blank and becomes "+98912".
    const EntryCheck bare = checkEntry(e);
    ASSERT_TRUE(bare.ok);
    // A QString can be null or merely empty: the row's name must be an empty string, not a
    // default-constructed null one.
    EXPECT_FALSE(bare.row.name.isNull());
    EXPECT_TRUE(bare.row.name.isEmpty());
    EXPECT_EQ(bare.row.family, fa("رضایی"));
    EXPECT_EQ(bare.row.num, "+98912");
    // With both dates unticked, the date fields stay null.
    EXPECT_TRUE(bare.row.tart.isNull());
    EXPECT_TRUE(bare.row.targ.isNull());
}

TEST(MemberRules, GridColumnLimits)
{
    // Each row pairs a grid column with a typed value. The limits pinned are: num at most 15
    // characters and never empty or null; name at most 40 and null allowed; family refused at 51;
    // the date columns 5 wide but not 6.
    struct {
        const char* column;
        QVariant value;
        bool accepted;
    } cases[] = {
        {"num", QString(15, u'9'), true},
        {"num", QString(16, u'9'), false},
        {"num", QString(""), false},
        {"num", QVariant(), false},
        {"name", QString(40, QChar(0x0645)), true},
        {"name", QString(41, QChar(0x0645)), false},
        {"name", QVariant(), true},
        {"family", QString(51, u'x'), false},
        {"tart", QString("03/08"), true},
        {"tart", QString("3/8/1"), true},   // the grid stores what is typed; only width counts
        {"targ", QString("03/081"), false},
        {"id", QString(100, u'1'), true},   // not a grid column
    };
    // checkColumn returns a message only on refusal, so a missing value means the cell is
    // accepted.
    for (const auto& c : cases)
        EXPECT_EQ(!checkColumn(QString::fromLatin1(c.column), c.value).has_value(), c.accepted)
            << c.column << " " << c.value.toString().toStdString();
}
