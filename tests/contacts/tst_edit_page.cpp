// The edit-groups page through its real widgets (offscreen), on a real file.

#include "EditGroupsPage.h"
#include "GroupsDb.h"
#include "MemberRules.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace contacts;
using varkul::ui::BoxKind;
using State = MemberTableModel::State;

namespace {

// Both groups get three members each, ids 1 to 3, named m1 to m3, with numbers 0911 to 0913. The
// tests rely on group A's table being "1" and B's being "2".
class EditPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"A", "B"}) {
            const varkul::Group made = g.create(name);
            for (int i = 1; i <= 3; ++i)
                g.exec(QStringLiteral("insert into \"%1\"(id, name, num) values (%2, 'm%2', '091%2')")
                           .arg(made.gcode)
                           .arg(i));
        }
        // The page is built after the groups exist. The shared group query is refreshed once the
        // window is active, so both pickers list A and B.
        page = std::make_unique<EditGroupsPage>(g.store());
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        g.store().ADOQuery1()->refresh();
    }

    // Picker rows follow the shared query's rows, so the name is turned into an index through
    // rowOfName on that same query.
    void pick(QComboBox* picker, const QString& name)
    {
        picker->setCurrentIndex(g.store().ADOQuery1()->rowOfName(name));
    }

    // Opens A's table in the grid and then clears the recorder, so every check after it sees only
    // the boxes the test itself triggers.
    void chooseA()
    {
        pick(page->DBLookupComboBox2, "A");
        page->BitBtn6->click();
        ASSERT_TRUE(page->ADOTable4->isOpen());
        boxes.clear();
    }

    // Types into a grid cell as the operator does: select it, type, leave the editor open.
    void typeInto(int row, int column, const QString& text)
    {
        // Goes through the view's own editor, so the model sees the typing just as with a real
        // operator. The editor is left open, and the value stays pending until a save, a row move
        // or Escape acts on it.
        const QModelIndex i = page->ADOTable4->index(row, column);
        page->DBGrid2->setFocus();
        page->DBGrid2->setCurrentIndex(i);
        page->DBGrid2->edit(i);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace the cell, not extend it; an empty text
        // is entered as a Delete on the selection.
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
    }

    QString num(int id, const QString& table = "1")
    {
        // Reads straight from the database, not the model, so a check sees only what was actually
        // committed.
        return g.scalar(QStringLiteral("select num from \"%1\" where id=%2").arg(table).arg(id)).toString();
    }

    // Declared first, so the database outlives the page that holds it open.
    GroupsDb g;
    varkul::ui::BoxRecorder boxes;
    std::unique_ptr<EditGroupsPage> page;
};

}  // namespace

TEST_F(EditPage, DeleteGroup)
{
    page->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::ChooseGroupFirst});

    // Editing picker on A, delete picker on B: B goes, A opens.
    pick(page->DBLookupComboBox2, "A");
    // Deletion acts on the delete picker alone; the editing picker keeps A.
    pick(page->DBLookupComboBox4, "B");
    boxes.clear();
    // Answering Cancel to the question box leaves B's table in place.
    boxes.setAnswer(QMessageBox::Cancel);
    page->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::ConfirmDelete});
    EXPECT_EQ(boxes.boxes().at(0).kind, BoxKind::Question);
    EXPECT_TRUE(g.hasTable("2"));

    boxes.clear();
    boxes.setAnswer(QMessageBox::Ok);
    page->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), (QStringList{msg::ConfirmDelete, msg::GroupDeleted}));
    EXPECT_FALSE(g.hasTable("2"));
    EXPECT_EQ(g.count("select count(*) from groups where gname='B'"), 0);
    EXPECT_EQ(page->DBLookupComboBox4->count(), 1);
    // After the delete the picker lists only A and has nothing chosen.
    EXPECT_EQ(page->DBLookupComboBox4->currentIndex(), -1);
    EXPECT_EQ(page->DBLookupComboBox2->currentText(), "A");  // still shows its group
    page->BitBtn6->click();
    EXPECT_EQ(page->ADOTable4->table(), "1");
    EXPECT_TRUE(g.hasTable("1"));

    // Deleting the group the grid shows closes the grid first, so its table drops.
    pick(page->DBLookupComboBox4, "A");
    boxes.clear();
    page->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), (QStringList{msg::ConfirmDelete, msg::GroupDeleted}));
    EXPECT_FALSE(page->ADOTable4->isOpen());
    EXPECT_TRUE(page->Label56->text().isEmpty());
    EXPECT_FALSE(g.hasTable("1"));
    EXPECT_EQ(page->DBLookupComboBox2->count(), 0);
}

TEST_F(EditPage, DeleteGroupReportsEachFailedStep)
{
    // The trigger makes removing the groups row abort. The expected boxes pin that this failure is
    // reported and the member table is still dropped, followed by the deleted message.
    g.exec("create trigger keep before delete on groups begin select raise(abort, 'kept'); end");
    pick(page->DBLookupComboBox4, "B");
    page->BitBtn5->click();
    EXPECT_EQ(boxes.texts(), (QStringList{msg::ConfirmDelete, msg::OperationFailed, msg::GroupDeleted}));
    EXPECT_FALSE(g.hasTable("2"));
}

TEST_F(EditPage, CountCaptionOnlyWhenChosen)
{
    chooseA();
    // The caption is a right-to-left mark, the name, eleven spaces, the count label, two spaces
    // and the member count.
    const QString three = QString(QChar(0x200F)) + "A" + QString(11, u' ') + QString::fromUtf8("تعداد اعضا") + "  3";
    EXPECT_EQ(page->Label56->text(), three);

    page->DBGrid2->setCurrentIndex(page->ADOTable4->index(0, 0));
    // The recorder's default answer confirms the question, so row id 1 is removed and the caption
    // drops to 2 without choosing the group again.
    page->DBNavigator3->click();
    EXPECT_EQ(boxes.boxes().at(0).kind, BoxKind::Question);
    EXPECT_EQ(g.count("select count(*) from \"1\""), 2);
    // The count follows the delete at once.
    const QString two = QString(QChar(0x200F)) + "A" + QString(11, u' ') + QString::fromUtf8("تعداد اعضا") + "  2";
    EXPECT_EQ(page->Label56->text(), two);
    page->BitBtn6->click();
    EXPECT_EQ(page->Label56->text(), two);
}

TEST_F(EditPage, DeleteRowNeedsConfirmation)
{
    chooseA();
    // Row index 1 holds the member with id 2.
    page->DBGrid2->setCurrentIndex(page->ADOTable4->index(1, 0));
    boxes.setAnswer(QMessageBox::Cancel);
    page->DBNavigator3->click();
    EXPECT_EQ(g.count("select count(*) from \"1\""), 3);
    boxes.setAnswer(QMessageBox::Ok);
    page->DBNavigator3->click();
    EXPECT_EQ(g.count("select count(*) from \"1\" where id=2"), 0);
    EXPECT_EQ(g.count("select count(*) from \"1\""), 2);
}

TEST_F(EditPage, EditStoredCleanedUpOrRefusedInEditMode)
{
    chooseA();
    // The store button stays disabled while the grid is only browsing.
    EXPECT_FALSE(page->DBNavigator2->isEnabled());
    // The number is cleaned up as the add form does it.
    typeInto(0, MemberTableModel::Num, " 0912 3-4");
    page->DBNavigator2->click();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(num(1), "091234");
    EXPECT_EQ(page->ADOTable4->data(page->ADOTable4->index(0, MemberTableModel::Num)).toString(), "091234");
    EXPECT_EQ(page->ADOTable4->state(), State::Browse);

    // Letters, or a plus alone, are no number.
    for (const char* bad : {"abc", "+"}) {
        boxes.clear();
        typeInto(0, MemberTableModel::Num, bad);
        page->DBNavigator2->click();
        EXPECT_EQ(boxes.texts(), QStringList{msg::BadMobile}) << bad;
        EXPECT_EQ(page->ADOTable4->state(), State::Edit);
        EXPECT_EQ(num(1), "091234");
        // The first Escape closes the cell editor and the second cancels the row edit, bringing
        // the grid back to Browse.
        QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
        QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
        EXPECT_EQ(page->ADOTable4->state(), State::Browse) << bad;
    }
    boxes.clear();

    // An empty number is refused: error box, row stays in edit mode with the typing.
    typeInto(1, MemberTableModel::Num, "");
    page->DBNavigator2->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().at(0).kind, BoxKind::Error);
    EXPECT_EQ(page->ADOTable4->state(), State::Edit);
    EXPECT_EQ(page->ADOTable4->editRow(), 1);
    EXPECT_EQ(num(2), "0912");

    // Moving to another row tries to store it, and stays when refused.
    boxes.clear();
    // A row move tries to store the pending edit first; when that is refused, the move is undone
    // and the cursor stays on row 1.
    page->DBGrid2->setCurrentIndex(page->ADOTable4->index(2, 0));
    EXPECT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(page->DBGrid2->currentIndex().row(), 1);

    // Corrected, the move stores it.
    typeInto(1, MemberTableModel::Num, "0999");
    page->DBGrid2->setCurrentIndex(page->ADOTable4->index(2, 0));
    EXPECT_EQ(page->DBGrid2->currentIndex().row(), 2);
    EXPECT_EQ(num(2), "0999");

    // Too wide for its column.
    boxes.clear();
    // This date text is refused at store time, and the column stays null in the database.
    typeInto(2, MemberTableModel::Tart, "1403/01/01");
    page->DBNavigator2->click();
    EXPECT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(page->ADOTable4->state(), State::Edit);
    QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
    QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
    EXPECT_EQ(page->ADOTable4->state(), State::Browse);
    EXPECT_TRUE(g.scalar("select tart from \"1\" where id=3").isNull());
}

TEST_F(EditPage, EditButtonAndAppendedRow)
{
    chooseA();
    page->DBGrid2->setCurrentIndex(page->ADOTable4->index(2, MemberTableModel::Name));
    page->DBNavigator1->click();
    EXPECT_EQ(page->ADOTable4->state(), State::Edit);
    EXPECT_TRUE(page->DBNavigator2->isEnabled());
    EXPECT_FALSE(page->DBNavigator1->isEnabled());

    // Down on the last row appends an empty row; it is stored without an id.
    QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
    QTest::keyClick(page->DBGrid2, Qt::Key_Escape);
    page->DBGrid2->setFocus();
    // Down on the last row appends a fourth row in Insert state. Storing it writes the number with
    // a null id, since the form sets none.
    QTest::keyClick(page->DBGrid2, Qt::Key_Down);
    EXPECT_EQ(page->ADOTable4->state(), State::Insert);
    EXPECT_EQ(page->ADOTable4->rowCount(), 4);
    typeInto(3, MemberTableModel::Num, "0935");
    page->DBNavigator2->click();
    EXPECT_EQ(g.count("select count(*) from \"1\" where num='0935' and id is null"), 1);
}

TEST_F(EditPage, PageChangeStoresThePendingEdit)
{
    chooseA();
    typeInto(0, MemberTableModel::Name, "kept");
    // Closing and refreshing the shared query is the step a page change performs. The open edit is
    // stored before the grid closes, and the caption is cleared.
    g.store().ADOQuery1()->close();  // the page-change step
    g.store().ADOQuery1()->refresh();
    EXPECT_EQ(g.scalar("select name from \"1\" where id=1").toString(), "kept");
    EXPECT_FALSE(page->ADOTable4->isOpen());
    EXPECT_TRUE(page->Label56->text().isEmpty());
}

int main(int argc, char** argv)
{
    // The QApplication must exist before the fixtures create any widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
