// The coding information and the cutting of texts into parts: pure logic.
#include "GsmAlphabet.h"
#include "SmsCoding.h"
#include "TKylixSMS.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace varkul::engine;

namespace {
// Checks, without a modem, how texts are coded and cut into SMS parts. smsCodingInfoText gives a
// "parts,per-part limit,coding" string. The gsm tables are checked against every UTF-16 code unit.
// TKylixSMS::GetSMSCodingInfo is checked to follow the control's concatenation setting. The parts
// from splitSmsText must join back to the text and each fit its coding's limit.
QString rep(const QString& s, int n) { return s.repeated(n); }
const QString kFa = QStringLiteral("س");  // Persian letter, not in the GSM alphabet
}

// Each row's expected value is "parts,limit,coding". With concatenation a GSM part holds 153
// septets, so 307 plain letters are 153 + 153 + 1, which gives 3 parts. Each € costs two septets,
// so 80 of them fill exactly 160. 159 letters plus one bracket cost 161 and need 2 parts. A single
// character outside GSM switches the whole text to UCS2, with 70 units alone or 67 per
// concatenated part. Without concatenation the limit stays 160 or 70, so 321 letters need 3 parts.
TEST(CodingInfo, Table)
{
    struct Case {
        const char* name;
        QString text;
        bool concat;
        const char* expected;
    } cases[] = {
        {"empty", "", true, "0,160,GSM"},
        {"one", "a", true, "1,160,GSM"},
        {"160 plain", rep("a", 160), true, "1,160,GSM"},
        {"161 plain", rep("a", 161), true, "2,153,GSM"},
        {"306 plain", rep("a", 306), true, "2,153,GSM"},
        {"307 plain", rep("a", 307), true, "3,153,GSM"},
        {"80 euro signs are 160 septets", rep("€", 80), true, "1,160,GSM"},
        {"159 plus one bracket", rep("a", 159) + "[", true, "2,153,GSM"},
        {"Persian 70", rep(kFa, 70), true, "1,70,UCS2"},
        {"Persian 71", rep(kFa, 71), true, "2,67,UCS2"},
        {"Persian 134", rep(kFa, 134), true, "2,67,UCS2"},
        {"Persian 135", rep(kFa, 135), true, "3,67,UCS2"},
        {"one Persian letter makes all UCS2", rep("a", 69) + kFa, true, "1,70,UCS2"},
        {"no concat 161", rep("a", 161), false, "2,160,GSM"},
        {"no concat 320", rep("a", 320), false, "2,160,GSM"},
        {"no concat 321", rep("a", 321), false, "3,160,GSM"},
        {"no concat Persian 71", rep(kFa, 71), false, "2,70,UCS2"},
        {"no concat single stays", rep("a", 10), false, "1,160,GSM"},
        {"GSM accents", QStringLiteral("èéùìòÇØøÅåÆæßÉÄÖÑÜäöñüà§¿¡£¥"), true, "1,160,GSM"},
        {"Greek capitals in GSM", QStringLiteral("ΔΦΓΛΩΠΨΣΘΞ"), true, "1,160,GSM"},
        {"lower-case Greek needs UCS2", QStringLiteral("α"), true, "1,70,UCS2"},
    };
    // The row name is streamed into the failure message, so a failing row can be found in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(smsCodingInfoText(c.text, c.concat), QString::fromLatin1(c.expected)) << c.name;
}

// Every character of the basic table finds its first place in it; no other
// character finds one; the extension table's cost two septets.
TEST(CodingInfo, EveryCharacterFindsItsSeptet)
{
    using namespace varkul::engine::gsm;
    // Walks all 65536 code units, surrogates included. expected is the lowest index in kBasic
    // holding u, skipping the kEscape slot, so a value stored twice must map to its first index.
    for (int u = 0; u < 0x10000; ++u) {
        int expected = -1;
        for (int i = 0; i < 128 && expected < 0; ++i)
            if (i != kEscape && kBasic[i] == u)
                expected = i;
        ASSERT_EQ(basicCode(QChar(char16_t(u))), expected) << u;
        const int cost = septetCost(QChar(char16_t(u)));
        // The cost is 1 for a basic character, 2 for a character found only in the extension
        // table, and 0 for anything GSM cannot code.
        ASSERT_EQ(cost, expected >= 0 ? 1 : extensionCode(QChar(char16_t(u))) >= 0 ? 2 : 0) << u;
    }
    // Spot checks that hold even if the loop above is changed: Σ sits at 0x18, space at 0x20, €
    // needs the escape and costs 2, and the Persian letter costs 0.
    EXPECT_EQ(basicCode(QChar(u'Σ')), 0x18);
    EXPECT_EQ(basicCode(QChar(u' ')), 0x20);
    EXPECT_EQ(septetCost(QChar(u'€')), 2);
    EXPECT_EQ(septetCost(QChar(u'س')), 0);
}

TEST(CodingInfo, ControlUsesItsConcatenationSetting)
{
    // A fresh control concatenates by default: 71 Persian letters give 2 parts of 67.
    TKylixSMS control;
    EXPECT_EQ(control.GetSMSCodingInfo(QString()), "0,160,GSM");
    EXPECT_EQ(control.GetSMSCodingInfo(rep(kFa, 71)), "2,67,UCS2");
    // Turning concatenation off raises the per-part limit to 70 without changing the part count.
    control.setIsConcatenatedSMS(0);
    EXPECT_EQ(control.GetSMSCodingInfo(rep(kFa, 71)), "2,70,UCS2");
}

TEST(SplitText, PartsJoinBackAndFit)
{
    struct Case {
        QString text;
        bool concat;
        int parts;
    } cases[] = {
        {rep("a", 152) + "€" + rep("b", 10), true, 2},  // the € would straddle 153: it opens part 2
        {rep("a", 159) + "€", false, 2},
        {rep(kFa, 140), false, 2},
        {rep(QStringLiteral("😀"), 40), true, 2},  // 80 UTF-16 units, pairs never cut
    };
    // Each row is checked for its part count, a lossless join, each part's cost against its limit,
    // and no cut surrogate pair.
    for (const Case& c : cases) {
        bool ucs2 = false;
        const QStringList parts = splitSmsText(c.text, c.concat, &ucs2);
        EXPECT_EQ(parts.size(), c.parts) << c.text.toStdString();
        EXPECT_EQ(parts.join(QString()), c.text);
        // The limit comes from the coding that splitSmsText reported through ucs2, not from the
        // row.
        const int limit = ucs2 ? (c.concat ? 67 : 70) : (c.concat ? 153 : 160);
        for (const QString& p : parts) {
            int cost = 0;
            for (QChar ch : p)
                cost += ucs2 ? 1 : gsmSeptets(ch);
            EXPECT_LE(cost, limit);
            // A part ending in a high surrogate would mean a pair was cut. 40 emoji are 80 units,
            // so they need two parts of at most 67.
            EXPECT_FALSE(p.back().isHighSurrogate());
        }
        // Only the two GSM rows get here. In the first, 152 letters leave one septet, which is too
        // few for €, so € opens part 2. In the second, 159 + 2 = 161 exceeds 160.
        if (!ucs2) {
            EXPECT_EQ(parts.at(1).front(), QChar(u'€'));
        }
    }
}

// Creates a QCoreApplication before the tests run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
