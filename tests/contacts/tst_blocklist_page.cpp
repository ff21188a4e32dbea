// The block-list page through its real widgets (offscreen) on a real groups
// database: adding by hand in any form, the filter, removing, import and export
// through the member import's readers, and the opt-out settings it saves.
#include "BlockList.h"
#include "BlockListPage.h"
#include "Schema.h"
#include "Store.h"
#include "TextFile.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkul;
namespace bl = varkul::blocklist;

namespace {

// Each test gets its own temporary directory, so the databases, the store and the page never carry
// rows or settings from one test into the next.
class BlockListPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // The databases are built from the schema file before the Store is opened on the same
        // directory; an ASSERT here ends the test, so a failed build never reaches a half-made
        // store.
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        store = std::make_unique<Store>(dir.path());
        ASSERT_TRUE(store->openGroups());
        page = std::make_unique<contacts::BlockListPage>(*store, dir.path());
        // A fixed stamp makes the date column predictable, so shown() can compare whole rows as
        // strings.
        page->stamp = [] { return QStringLiteral("1405/09/25 10:30"); };
        page->show();
    }
    // Flattens the model into one string per row, with the cells joined by '|'. The Unicode
    // left-to-right isolate (0x2066) and pop-isolate (0x2069) marks are stripped so the strings
    // compare as plain text. A row whose last column is empty ends in a bare '|'.
    QStringList shown() const
    {
        QStringList out;
        for (int r = 0; r < page->model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < page->model->columnCount(); ++c)
                cells << page->model->index(r, c).data().toString().remove(QChar(0x2066)).remove(QChar(0x2069));
            out << cells.join(u'|');
        }
        return out;
    }
    // Drives the add path the way the button does; its verdict arrives as a message box, which the
    // test's BoxRecorder collects.
    void add(const QString& number)
    {
        page->numberBox->setText(number);
        page->addClick();
    }

    // Members are destroyed in reverse order, so the page goes first, then the store, and the
    // directory is removed last.
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<contacts::BlockListPage> page;
};

}  // namespace

TEST_F(BlockListPageTest, AddFilterRemove)
{
    ui::BoxRecorder boxes;
    add(QStringLiteral("+98 912 111 1111"));
    // "+98 912 111 1111" and the Persian-digit "۰۹۱۲۱۱۱۱۱۱۱" both normalise to 09121111111, so
    // this second add is refused as already listed. "12" is refused as not a number.
    add(QStringLiteral("۰۹۱۲۱۱۱۱۱۱۱"));  // the same number
    add(QStringLiteral("0935-222-2222"));
    add(QStringLiteral("12"));
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("شماره به فهرست مسدود افزوده شد"),
                                          QStringLiteral("این شماره از قبل در فهرست مسدود است"),
                                          QStringLiteral("شماره به فهرست مسدود افزوده شد"),
                                          QStringLiteral("شماره وارد شده صحیح نمی باشد")}));
    // Only two rows are kept, both in the 0-prefixed eleven-digit form with the manual source
    // label and an empty last column.
    EXPECT_EQ(shown(), QStringList({QStringLiteral("09121111111|1405/09/25 10:30|دستی|"),
                                    QStringLiteral("09352222222|1405/09/25 10:30|دستی|")}));
    EXPECT_EQ(page->countLabel->text(), QStringLiteral("تعداد : 2"));

    // A filter typed in Persian digits still matches the 0935 row; the count label then shows the
    // shown count against the total.
    page->filterBox->setText(QStringLiteral("۰۹۳۵"));
    EXPECT_EQ(shown().size(), 1);
    EXPECT_EQ(page->countLabel->text(), QStringLiteral("تعداد : 1 از 2"));
    page->filterBox->clear();

    // Remove asks first; Cancel keeps the row, OK removes it.
    boxes.clear();
    // Row 0 is the 0912 number, and it stays selected across the cancelled attempt.
    page->grid->selectRow(0);
    boxes.setAnswer(QMessageBox::Cancel);
    page->removeClick();
    EXPECT_EQ(shown().size(), 2);
    boxes.setAnswer(QMessageBox::Ok);
    page->removeClick();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("09352222222|1405/09/25 10:30|دستی|")});
    // The lookup is asked in the +98 form and still finds nothing, so the removal reached the
    // store under its normalised number.
    EXPECT_EQ(BlockList(*store).contains(QStringLiteral("+989121111111")), std::optional<bool>(false));
}

TEST_F(BlockListPageTest, ImportAndExportThroughFiles)
{
    ui::BoxRecorder boxes;
    const QString in = dir.filePath("in.csv");
    // After the "mobile" header there are four rows. 09121111111 is added; +989121111111 is the
    // same number and already present; 9352222222 is added as 09352222222; "none" is not a number.
    // That gives the 2 / 1 / 1 in the summary.
    TextFile::write(in, QStringLiteral("mobile\r\n09121111111\r\n+989121111111\r\n9352222222\r\nnone\r\n"));
    page->askImportPath = [&] { return in; };
    page->importClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "2 شماره به فهرست مسدود افزوده شد ، 1 شماره از قبل در فهرست بود و 1 ردیف شماره نبود")});
    EXPECT_EQ(shown().size(), 2);
    // Imported rows carry the file source label in place of the manual one.
    EXPECT_TRUE(shown().first().contains(QStringLiteral("|از فایل|")));

    boxes.clear();
    const QString out = dir.filePath("out.csv");
    page->askExportPath = [&] { return out; };
    page->exportClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("2 شماره در فایل ذخیره شد")});
    QString text;
    ASSERT_EQ(TextFile::read(out, text), TextFile::Status::Ok);
    // Three CRLF breaks fit a header line plus the two stored numbers.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 3);

    // A file without a number column says so and adds nothing.
    boxes.clear();
    // The file at the same path is rewritten; askImportPath captured `in` by reference, so the
    // next import reads this new content.
    TextFile::write(in, QStringLiteral("a,b\r\nx,y\r\n"));
    page->importClick();
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(shown().size(), 2);
}

TEST_F(BlockListPageTest, SettingsAreSavedForTheWindowAndTheCommandLine)
{
    // The defaults: the four words, no confirmation.
    EXPECT_EQ(page->wordsBox->text(), QStringLiteral("لغو 11 لغو11 stop"));
    EXPECT_FALSE(page->confirmBox->isChecked());
    EXPECT_FALSE(page->confirmTextBox->isEnabled());

    ui::BoxRecorder boxes;
    page->wordsBox->setText(QStringLiteral("لغو، انصراف"));
    page->confirmBox->setChecked(true);
    page->confirmTextBox->clear();
    // With confirmation ticked but its text empty, the save is refused and the stored settings
    // still equal a default Settings, so nothing was written.
    page->saveSettingsClick();  // confirmation on without a text: refused
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("متن پیام تایید را وارد نمایید")});
    EXPECT_EQ(bl::settings(dir.path()), bl::Settings{});

    boxes.clear();
    page->confirmTextBox->setText(QStringLiteral("حذف شدید"));
    page->saveSettingsClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("تنظیمات ثبت گردید")});
    const bl::Settings s = bl::settings(dir.path());
    // The Persian comma with a space splits the text into two words.
    EXPECT_EQ(s.words, QStringList({QStringLiteral("لغو"), QStringLiteral("انصراف")}));
    EXPECT_TRUE(s.confirm);
    EXPECT_EQ(s.confirmText, QStringLiteral("حذف شدید"));

    // Emptied: replies block nobody.
    page->wordsBox->clear();
    page->saveSettingsClick();
    EXPECT_TRUE(bl::settings(dir.path()).words.isEmpty());
}

int main(int argc, char** argv)
{
    // The QApplication must exist before any widget is created, so it precedes test registration
    // and every SetUp.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
