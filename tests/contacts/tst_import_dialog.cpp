// The import dialog and the edit-groups page's import and export buttons through
// real widgets (offscreen) on a real file. VARKUL_SHOTS=DIR saves screenshots there.
#include "EditGroupsPage.h"
#include "GroupsDb.h"
#include "MemberImportDialog.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace contacts;
using namespace Qt::StringLiterals;
using import::Field;

namespace {

QStringList boxes;

// Saves a PNG of the widget, named after `name`, into the folder given by VARKUL_SHOTS; with the
// variable unset or empty it does nothing, so screenshots never change a test's outcome.
void shot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("VARKUL_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + QString::fromUtf8(name) + u".png"_s);
}

// Each test starts from a fresh database holding one group with one member, id 1 and number
// 09351112233, which every later import into that group must count as already present.
class ImportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before each test so that a test sees only the texts of its own message boxes.
        boxes.clear();
        // The hook records each box's text and answers Ok at once, so no modal box blocks the
        // offscreen run.
        varkul::ui::setBoxHook([](const varkul::ui::BoxRequest& r) {
            boxes << r.text;
            return QMessageBox::Ok;
        });
        group = db.create(u"مشتریان ویژه"_s);
        db.exec(u"insert into \"%1\" (id, name, num) values (1, 'قدیمی', '09351112233')"_s.arg(group.gcode));
    }
    GroupsDb db;
    varkul::Group group;
};

}  // namespace

TEST_F(ImportDialog, PreviewChooserImportAndRejects)
{
    MemberImportDialog d(db.store(), group);
    d.show();
    ASSERT_TRUE(d.loadFile(QStringLiteral(VARKUL_IMPORT_FIXTURES "/persian_header.xlsx")));
    EXPECT_EQ(d.chosenFields(), (QList<Field>{Field::Name, Field::Family, Field::Number, Field::Birthday}));
    EXPECT_TRUE(d.chkHeaderRow->isChecked());
    // The preview's row 0 holds one chooser per column, and rows 1 to 6 are the file's header and
    // its five data rows.
    EXPECT_EQ(d.gridPreview->rowCount(), 1 + 6);   // the choosers, then the file's rows
    // Row 2 is the first data row, since row 1 is the header; its text is wrapped in Unicode
    // first-strong-isolate and pop-isolate marks.
    EXPECT_EQ(d.gridPreview->item(2, 0)->text(), u"\u2068علی\u2069"_s);
    shot(&d, "import_preview");

    // The birthday column is not imported: row 5's bad date no longer matters.
    auto* birthday = qobject_cast<QComboBox*>(d.gridPreview->cellWidget(0, 3));
    // Each chooser stores its Field as int item data, so findData locates the Skip entry.
    birthday->setCurrentIndex(birthday->findData(int(Field::Skip)));
    d.btnImport->click();
    EXPECT_EQ(d.result().outcome, import::ImportResult::Imported) << d.result().error.toStdString();
    // Five data rows, minus the two rejects listed below, leave 3 members stored.
    EXPECT_EQ(d.importedCount(), 3);
    EXPECT_EQ(db.count(u"select count(*) from \"%1\" where tart is not null"_s.arg(group.gcode)), 0);
    // 09351112233 was in the group already; row 4 repeats row 2.
    ASSERT_EQ(d.gridRejects->rowCount(), 2);
    // Reject rows use the file's numbering, with the header as row 1: row 3 holds the number the
    // fixture already put in the group.
    EXPECT_EQ(d.gridRejects->item(0, 0)->text(), u"3"_s);
    EXPECT_EQ(d.gridRejects->item(0, 1)->text(), import::msg::DuplicateInGroup);
    EXPECT_EQ(d.gridRejects->item(1, 0)->text(), u"4"_s);
    EXPECT_TRUE(d.lblResult->text().startsWith(u"3 عضو"_s));
    EXPECT_FALSE(d.btnImport->isEnabled());
    EXPECT_TRUE(d.btnSaveRejects->isVisible());
    shot(&d, "import_result");

    QTemporaryDir dir;
    ASSERT_TRUE(d.saveRejectsTo(dir.filePath(u"r.csv"_s)));
    // The saved file holds a header row and the two rejects, hence 3 rows.
    EXPECT_EQ(import::readFile(dir.filePath(u"r.csv"_s)).rows.size(), 3);
}

TEST_F(ImportDialog, RefusalsAndCancelLeaveTheGroup)
{
    QTemporaryDir dir;
    MemberImportDialog d(db.store(), group);
    d.show();
    // No number column chosen: refused before anything is read.
    const QString names = dir.filePath(u"n.csv"_s);
    QFile f(names);
    f.open(QIODevice::WriteOnly);
    QByteArray bytes = "name,mobile\n";
    for (int i = 0; i < 6000; ++i)
        bytes += "x," + QByteArray::number(9120000000LL + i) + "\n";
    f.write(bytes);
    f.close();
    ASSERT_TRUE(d.loadFile(names));
    auto* number = qobject_cast<QComboBox*>(d.gridPreview->cellWidget(0, 1));
    // Index 0 of the chooser must not be Number, because the import is expected to be refused with
    // NoNumberColumn.
    number->setCurrentIndex(0);
    d.btnImport->click();
    EXPECT_EQ(boxes, QStringList{import::msg::NoNumberColumn});
    number->setCurrentIndex(number->findData(int(Field::Number)));

    // Cancel pressed while the rows go in.
    QTimer::singleShot(0, d.btnCancel, &QPushButton::click);
    d.btnImport->click();
    EXPECT_EQ(d.result().outcome, import::ImportResult::Cancelled);
    EXPECT_EQ(d.lblResult->text(), import::msg::Cancelled);
    // Only the member inserted in SetUp remains.
    EXPECT_EQ(db.count(u"select count(*) from \"%1\""_s.arg(group.gcode)), 1);

    EXPECT_FALSE(d.loadFile(dir.filePath(u"missing.xlsx"_s)));
    EXPECT_FALSE(d.btnImport->isEnabled());
}

TEST_F(ImportDialog, PageExportsThePickedGroup)
{
    EditGroupsPage page(db.store());
    page.show();
    // Refreshed so that the page's group list includes the group made in SetUp.
    db.store().ADOQuery1()->refresh();
    QTemporaryDir dir;
    // With no group picked, the export is refused and the page shows ChooseGroupFirst.
    page.DBLookupComboBox2->setCurrentIndex(-1);
    EXPECT_FALSE(page.exportMembers(dir.filePath(u"a.csv"_s)));
    EXPECT_EQ(boxes.takeLast(), msg::ChooseGroupFirst);
    page.DBLookupComboBox2->setCurrentIndex(db.store().ADOQuery1()->rowOfName(group.gname));
    ASSERT_TRUE(page.exportMembers(dir.filePath(u"a.csv"_s)));
    const import::Table t = import::readFile(dir.filePath(u"a.csv"_s));
    // A header row plus the group's one member; column 2 holds the number.
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.rows[1].value(2), u"09351112233"_s);
    page.BitBtn6Click();
    shot(&page, "edit_page_buttons");
}

int main(int argc, char** argv)
{
    // QApplication must exist before any widget is built, and before the look is applied to it.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
