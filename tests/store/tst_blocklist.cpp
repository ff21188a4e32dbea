// The block list on real SQLite files: one number in its three forms, the
// table made for a database that lacks it, the opt-out words, the settings file.
#include "BlockList.h"
#include "Schema.h"
#include "Store.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkul;
namespace bl = varkul::blocklist;

namespace {

class BlockListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
            << error.toStdString();
        store = std::make_unique<Store>(dir.path());
        ASSERT_TRUE(store->open()) << store->lastError().toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;
};

}  // namespace

TEST(BlockListNumbers, EveryFormOfANumberIsOneNumberKeptAsMembersWriteIt)
{
    const struct {
        const char* raw;
        const char* form;  // nullptr: not a number
    } cases[] = {
        {"09121234567", "09121234567"},
        {"+989121234567", "09121234567"},
        {"00989121234567", "09121234567"},
        {"989121234567", "09121234567"},
        {"9121234567", "09121234567"},  // lost its 0 in a spreadsheet
        {"۰۹۱۲۱۲۳۴۵۶۷", "09121234567"},
        {"٠٩١٢١٢٣٤٥٦٧", "09121234567"},
        {" +98 (912) 123-4567 ", "09121234567"},
        {"+447700900123", "+447700900123"},  // not an Iranian mobile: as written
        {"02188776655", "02188776655"},
        {"3000", "3000"},
        {"12", nullptr},
        {"abc", nullptr},
        {"+1234567890123456", nullptr},  // longer than a member's number
    };
    for (const auto& c : cases) {
        const std::optional<QString> form = bl::listForm(QString::fromUtf8(c.raw));
        if (!c.form) {
            EXPECT_FALSE(form) << c.raw;
            continue;
        }
        ASSERT_TRUE(form) << c.raw;
        EXPECT_EQ(form->toStdString(), c.form) << c.raw;
    }
    EXPECT_EQ(bl::key("+989121234567"), bl::key("09121234567"));
    EXPECT_EQ(bl::key("00989121234567"), bl::key("09121234567"));
}

TEST(BlockListWords, AReplyThatIsAnOptOutWordAndNothingElse)
{
    const QStringList words = bl::defaultWords();
    const struct {
        const char* text;
        bool optOut;
    } cases[] = {
        {"لغو", true},
        {"  لغو \r\n", true},
        {"11", true},
        {"۱۱", true},   // Persian digits
        {"١١", true},   // Arabic-Indic digits
        {"لغو11", true},
        {"لغو ۱۱", true},          // spacing inside
        {"لغو\u200c۱۱", true},     // a zero-width non-joiner
        {"STOP", true},
        {"Stop", true},
        {" stop\n", true},
        {"لغو نکنید", false},      // a word inside a longer text
        {"لطفا لغو کنید", false},
        {"stop please", false},
        {"111", false},
        {"1", false},
        {"", false},
        {"   ", false},
        {"سلام", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bl::isOptOut(QString::fromUtf8(c.text), words), c.optOut) << c.text;
    // Empty words turn it off; the operator's own words count the same way.
    EXPECT_FALSE(bl::isOptOut(QStringLiteral("لغو"), {}));
    EXPECT_TRUE(bl::isOptOut(QStringLiteral("انصراف"), bl::splitWords(QStringLiteral("انصراف، off"))));
    EXPECT_TRUE(bl::isOptOut(QStringLiteral("OFF"), bl::splitWords(QStringLiteral("انصراف، off"))));
    // An Arabic yeh or kaf in the reply is the Persian letter.
    EXPECT_TRUE(bl::isOptOut(QStringLiteral("كنسلي"), {QStringLiteral("کنسلی")}));
}

TEST_F(BlockListTest, ThreeFormsAreOneRowAddedRemovedAndLookedUpInAnyForm)
{
    BlockList list(*store);
    EXPECT_EQ(list.add("+989121234567", bl::kByReply, "1405/09/25 10:30", "لغو"), BlockList::Added::Added);
    EXPECT_EQ(list.add("00989121234567", bl::kByHand, "1405/09/25 10:31"), BlockList::Added::Already);
    EXPECT_EQ(list.add("09121234567", bl::kByHand, "1405/09/25 10:32"), BlockList::Added::Already);
    EXPECT_EQ(list.add("12", bl::kByHand, "1405/09/25 10:32"), BlockList::Added::NotANumber);
    const auto rows = list.rows();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).num, "09121234567");
    EXPECT_EQ(rows->at(0).added, "1405/09/25 10:30");
    EXPECT_EQ(rows->at(0).how, bl::kByReply);
    EXPECT_EQ(rows->at(0).matn, "لغو");
    for (const char* form : {"09121234567", "+989121234567", "00989121234567", "۰۹۱۲۱۲۳۴۵۶۷"})
        EXPECT_EQ(list.contains(QString::fromUtf8(form)), std::optional<bool>(true)) << form;
    EXPECT_EQ(list.contains("09121234568"), std::optional<bool>(false));
    EXPECT_EQ(*list.keys(), QSet<QString>{bl::key("09121234567")});

    const auto counts = list.addAll({"09350000001", "+989350000001", "x", "09350000002"}, bl::kByImport, "t");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->added, 2);
    EXPECT_EQ(counts->already, 1);
    EXPECT_EQ(counts->notNumbers, 1);
    EXPECT_EQ(list.rows(QStringLiteral("۹۳۵"))->size(), 2);  // the filter takes Persian digits
    EXPECT_EQ(list.rows(QStringLiteral("لغو"))->size(), 1);  // and the reply's text

    EXPECT_EQ(list.remove("+989121234567"), std::optional<qint64>(1));
    EXPECT_EQ(list.remove("09121234567"), std::optional<qint64>(0));
    EXPECT_EQ(list.count(), std::optional<qint64>(2));
}

// A groups database made before the list (or restored from an older backup)
// gets the table when it opens; its groups and members stay as they were.
TEST_F(BlockListTest, ADatabaseWithoutTheTableGetsItWhenOpened)
{
    ASSERT_EQ(store->createGroup(QStringLiteral("g")), Store::CreateGroupResult::Created);
    {
        QSqlQuery q(store->ADOConnection1());
        ASSERT_TRUE(q.exec("drop table blocklist"));
    }
    store->close();
    Store again(dir.path());
    ASSERT_TRUE(again.open());
    EXPECT_FALSE(again.ADOConnection1().record(bl::kTable).isEmpty());
    EXPECT_TRUE(again.groupNameExists(QStringLiteral("g")).value_or(false));
    BlockList list(again);
    EXPECT_EQ(list.add("09121234567", bl::kByHand, "t"), BlockList::Added::Added);
}

TEST_F(BlockListTest, SettingsFileRoundTripAndDefaults)
{
    const QString folder = dir.path();
    EXPECT_EQ(bl::settings(folder), bl::Settings{});  // no file: the defaults, confirmation off
    EXPECT_FALSE(bl::Settings{}.confirm);
    bl::Settings s;
    s.words = bl::splitWords(QStringLiteral("لغو, stop،انصراف  لغو"));
    EXPECT_EQ(s.words, QStringList({"لغو", "stop", "انصراف"}));
    s.confirm = true;
    s.confirmText = QStringLiteral("حذف شدید\nخداحافظ");
    QString error;
    ASSERT_TRUE(bl::saveSettings(folder, s, &error)) << error.toStdString();
    bl::Settings back = bl::settings(folder);
    EXPECT_EQ(back.words, s.words);
    EXPECT_TRUE(back.confirm);
    EXPECT_EQ(back.confirmText, QStringLiteral("حذف شدید خداحافظ"));  // one line
    // Empty words: replies block nobody (a file the operator saved, read again).
    s.words.clear();
    ASSERT_TRUE(bl::saveSettings(folder, s, &error));
    EXPECT_TRUE(bl::settings(folder).words.isEmpty());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
