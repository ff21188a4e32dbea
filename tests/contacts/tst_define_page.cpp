// The define-groups page through its real widgets (offscreen), on a real file.

#include "DefineGroupsPage.h"
#include "GroupsDb.h"
#include "KeyTyping.h"
#include "PageParts.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace contacts;
using varkul::ui::BoxKind;

namespace {

QString fa(const char* s) { return QString::fromUtf8(s); }

using varkul::test::type;

// Types each key into whichever box has the focus, as a keyboard does.
void typeIntoFocus(const char* keys)
{
    for (const char* k = keys; *k; ++k)
        QTest::keyClick(QApplication::focusWidget(), *k);
}

class DefinePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<DefineGroupsPage>(g.store());
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        g.store().ADOQuery1()->refresh();
    }

    // Creates a group with `members` members and chooses it on the page.
    void choose(const QString& name, int members = 0)
    {
        const varkul::Group made = g.create(name);
        for (int i = 1; i <= members; ++i)
            g.exec(QStringLiteral("insert into \"%1\"(id, num) values (%2, '0912')").arg(made.gcode).arg(i));
        g.store().ADOQuery1()->refresh();
        page->DBLookupComboBox3->setCurrentIndex(g.store().ADOQuery1()->rowOfName(name));
        boxes.clear();
        page->BitBtn8->click();
        ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        ASSERT_TRUE(page->ADOTable1->isOpen());
    }

    qint64 members(const QString& table = "1") { return g.count("select count(*) from \"" + table + "\""); }

    GroupsDb g;
    varkul::ui::BoxRecorder boxes;
    std::unique_ptr<DefineGroupsPage> page;
};

}  // namespace

TEST_F(DefinePage, CreateGroup)
{
    page->BitBtn7->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::NoGroupName});

    boxes.clear();
    QTest::keyClicks(page->Edit4, "Friends ");
    page->BitBtn7->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::GroupCreated});
    EXPECT_TRUE(page->Edit4->text().isEmpty());
    EXPECT_TRUE(g.hasTable("1"));
    // The picker lists it without a restart, with nothing chosen yet.
    EXPECT_EQ(page->DBLookupComboBox3->count(), 1);
    EXPECT_EQ(page->DBLookupComboBox3->itemText(0), "Friends");  // blanks at the ends dropped

    for (const QString& name : {QStringLiteral("Friends"), QStringLiteral(" Friends  "), fa("پیام های ارسال نشده")}) {
        boxes.clear();
        page->Edit4->setText(name);
        page->BitBtn7->click();
        EXPECT_EQ(boxes.texts(), QStringList{msg::DuplicateName}) << name.toStdString();
        EXPECT_EQ(page->Edit4->text(), name);  // kept for correcting
    }
    EXPECT_EQ(g.count("select count(*) from groups"), 2);
    // Blanks alone are no name.
    boxes.clear();
    page->Edit4->setText("   ");
    page->BitBtn7->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::NoGroupName});
    EXPECT_EQ(g.count("select count(*) from groups"), 2);

    // A name longer than the box takes only its 50 characters.
    page->Edit4->clear();
    QTest::keyClicks(page->Edit4, QString(60, u'x'));
    EXPECT_EQ(page->Edit4->text().size(), 50);
}

TEST_F(DefinePage, ChooseGroupShowsCount)
{
    page->BitBtn8->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::ChooseGroupFirst});

    choose("A", 12);
    EXPECT_EQ(page->Label46->text(), QString(QChar(0x200F)) + "A" + QString(11, u' ') + fa("تعداد اعضا") + "  12");
    EXPECT_EQ(currentGroupName(), "A");
    EXPECT_EQ(page->DBGrid1->model()->rowCount(), 12);

    // A group whose table is gone: error box, view closed, name kept.
    g.create("B");
    g.exec("drop table \"2\"");
    g.store().ADOQuery1()->refresh();
    page->DBLookupComboBox3->setCurrentIndex(g.store().ADOQuery1()->rowOfName("B"));
    boxes.clear();
    page->BitBtn8->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().at(0).kind, BoxKind::Error);
    EXPECT_FALSE(page->ADOTable1->isOpen());
    EXPECT_TRUE(page->Label46->text().isEmpty());
    EXPECT_EQ(currentGroupName(), "A");

    // The main window's page change (it closes and re-reads the group list)
    // closes the view and clears the caption; the picker keeps its group.
    page->DBLookupComboBox3->setCurrentIndex(g.store().ADOQuery1()->rowOfName("A"));
    page->BitBtn8->click();
    EXPECT_FALSE(page->Label46->text().isEmpty());
    g.store().ADOQuery1()->close();
    g.store().ADOQuery1()->refresh();
    EXPECT_FALSE(page->ADOTable1->isOpen());
    EXPECT_TRUE(page->Label46->text().isEmpty());
    EXPECT_EQ(page->DBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(page->DBLookupComboBox3->currentText(), "A");
    EXPECT_EQ(currentGroupName(), "A");
}

TEST_F(DefinePage, AddMemberWithEnter)
{
    QTest::keyClicks(page->Edit7, "0912");
    QTest::keyClick(page->Edit7, Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{msg::ChooseEntryGroup});
    EXPECT_EQ(page->Edit7->text(), "0912");

    choose("A", 2);
    page->CheckBox3->setChecked(true);
    page->Edit6->setText(fa(" رضایی "));
    page->Edit7->setFocus();
    QTest::keyClick(page->Edit7, Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{msg::MemberStored});
    EXPECT_EQ(members(), 3);
    EXPECT_EQ(g.scalar("select family from \"1\" where id=3").toString(), fa("رضایی"));
    EXPECT_EQ(g.scalar("select num from \"1\" where id=3").toString(), "0912");
    EXPECT_TRUE(page->Edit6->text().isEmpty());
    EXPECT_TRUE(page->Edit7->text().isEmpty());
    EXPECT_EQ(page->Label46->text(), QString(QChar(0x200F)) + "A" + QString(11, u' ') + fa("تعداد اعضا") + "  3");
    // Focus goes to the first enabled box: the family box (the name box is off).
    EXPECT_EQ(QApplication::focusWidget(), page->Edit6);
    EXPECT_EQ(page->DBGrid1->model()->rowCount(), 3);
}

TEST_F(DefinePage, FailedAddKeepsEveryBox)
{
    choose("A");
    page->CheckBox4->setChecked(true);
    // A letter can reach a day box only by pasting into it.
    page->Edit10->setText("0x");
    page->Edit11->setText("03");
    page->Edit7->setText("0912");
    page->BitBtn3->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().at(0).kind, BoxKind::Error);

    // A refused date leaves both of its boxes as they are.
    boxes.clear();
    page->Edit10->setText("31");
    page->Edit11->setText("08");
    page->BitBtn3->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::BirthInvalid});
    EXPECT_EQ(page->Edit10->text(), "31");
    EXPECT_EQ(page->Edit11->text(), "08");
    EXPECT_EQ(page->Edit7->text(), "0912");
    EXPECT_EQ(members(), 0);
    EXPECT_EQ(page->Label46->text(), QString(QChar(0x200F)) + "A" + QString(11, u' ') + fa("تعداد اعضا") + "  0");

    // Typed again from the day box (a click empties it): the completed day box
    // selects the month box's old text, so "2509" is day 25, month 09.
    boxes.clear();
    page->Edit10Click();
    page->Edit10->setFocus();
    typeIntoFocus("2509");
    EXPECT_EQ(page->Edit10->text(), "25");
    EXPECT_EQ(page->Edit11->text(), "09");
    page->BitBtn3->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::MemberStored});
    EXPECT_EQ(g.scalar("select tart from \"1\"").toString(), "09/25");
    EXPECT_EQ(QApplication::focusWidget(), page->Edit10);
    EXPECT_EQ(page->Edit12->text(), YearBoxText);

    // A month box reached from a completed day box is typed over, not added to.
    page->Edit11->setText("08");
    page->Edit10->setFocus();
    typeIntoFocus("2509");
    EXPECT_EQ(page->Edit11->text(), "09");
    // An incomplete second date is refused the same way, and nothing is emptied.
    page->CheckBox5->setChecked(true);
    page->Edit15->setText("3");
    page->Edit14->setText("12");
    boxes.clear();
    page->BitBtn3->click();
    EXPECT_EQ(boxes.texts(), QStringList{msg::SecondIncomplete});
    EXPECT_EQ(page->Edit15->text(), "3");
    EXPECT_EQ(page->Edit14->text(), "12");
    EXPECT_EQ(page->Edit11->text(), "09");
}

TEST_F(DefinePage, KeyFilters)
{
    page->CheckBox2->setChecked(true);
    page->CheckBox4->setChecked(true);
    page->CheckBox5->setChecked(true);
    boxes.clear();

    struct {
        const char* what;
        QLineEdit* DefineGroupsPage::*box;
        QString typed;
        QString expected;
    } cases[] = {
        {"mobile takes digits and plus", &DefineGroupsPage::Edit7, "+98 912-abc", "+98912"},
        // Persian and Arabic-Indic digits go in as ASCII ones.
        {"mobile takes Persian digits", &DefineGroupsPage::Edit7, fa("+۹۸۹۱۲"), "+98912"},
        {"mobile takes Arabic-Indic digits", &DefineGroupsPage::Edit7, fa("٠٩١٢x٣"), "09123"},
        {"day takes one digit and waits", &DefineGroupsPage::Edit10, "a8", "8"},
        {"day takes a Persian digit", &DefineGroupsPage::Edit10, fa("۸"), "8"},
        {"day completed by a Persian digit", &DefineGroupsPage::Edit10, fa("۰۸"), "08"},
        {"month takes Arabic-Indic digits", &DefineGroupsPage::Edit11, fa("١٢"), "12"},
        {"second day takes Persian digits", &DefineGroupsPage::Edit15, fa("۳۱"), "31"},
        {"second month refuses Persian letters", &DefineGroupsPage::Edit14, fa("ب۱"), "1"},
        {"name takes anything", &DefineGroupsPage::Edit5, fa("سرکارخانم 'x'"), fa("سرکارخانم 'x'")},
    };
    for (const auto& c : cases) {
        QLineEdit* box = page.get()->*c.box;
        box->clear();
        box->setFocus();
        type(box, c.typed);
        EXPECT_EQ(box->text(), c.expected) << c.what;
    }

    // Ctrl+V in the mobile and date boxes brings in only what their keys take, as ASCII digits.
    QApplication::clipboard()->setText(fa("+۹۸ 91-٢ abc"));
    for (const auto& [box, expected] : {std::pair{page->Edit7, QString("+98912")}, std::pair{page->Edit10, QString("98")},
                                        std::pair{page->Edit14, QString("98")}}) {
        box->clear();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), expected) << box->objectName().toStdString();
    }
    // Ctrl+A selects the box's text.
    page->Edit7->setText("0912");
    page->Edit7->setFocus();
    page->Edit7->deselect();
    QTest::keyClick(page->Edit7, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(page->Edit7->selectedText(), "0912");
    QApplication::clipboard()->setText("abc");
    page->Edit11->clear();
    page->Edit11->setFocus();
    QTest::keyClick(page->Edit11, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(page->Edit11->text().isEmpty());
    page->CheckBox5->setChecked(false);

    // A second key in a day or month box completes it and moves on.
    page->Edit10->setText("0");
    page->Edit10->setFocus();
    QTest::keyClick(page->Edit10, Qt::Key_8);
    EXPECT_EQ(page->Edit10->text(), "08");
    EXPECT_EQ(QApplication::focusWidget(), page->Edit11);
    page->Edit11->setText("1");
    QTest::keyClick(page->Edit11, Qt::Key_A);  // refused, but still moves on
    EXPECT_EQ(page->Edit11->text(), "1");
    EXPECT_EQ(QApplication::focusWidget(), page->Edit7);  // second date is off

    // Enter in the name box moves to the next enabled box and is dropped.
    page->Edit5->setFocus();
    QTest::keyClick(page->Edit5, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), page->Edit10);

    // Clicking a day box empties it; clicking a year box explains it.
    page->Edit11->setText("12");
    QTest::mouseClick(page->Edit11, Qt::LeftButton);
    EXPECT_TRUE(page->Edit11->text().isEmpty());
    page->CheckBox5->setChecked(false);
    boxes.clear();
    QTest::mouseClick(page->Edit12, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{msg::YearNotNeeded});
    QTest::keyClicks(page->Edit12, "99");
    EXPECT_EQ(page->Edit12->text(), YearBoxText);
}

TEST_F(DefinePage, CheckBoxesAndColours)
{
    const QColor blue(230, 242, 255), pink(255, 223, 223);
    auto colour = [](QWidget* w) { return w->palette().color(QPalette::Base); };
    EXPECT_FALSE(page->Edit5->isEnabled());
    EXPECT_EQ(colour(page->Edit5), pink);
    EXPECT_TRUE(page->Edit7->isEnabled());
    EXPECT_EQ(colour(page->Edit7), blue);

    page->CheckBox2->setChecked(true);
    EXPECT_TRUE(page->Edit5->isEnabled());
    EXPECT_EQ(colour(page->Edit5), blue);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts().at(0).count(u'\n'), 4);  // three lines, a blank line between each pair
    page->Edit5->setText("Ali");
    page->CheckBox2->setChecked(false);
    EXPECT_FALSE(page->Edit5->isEnabled());
    EXPECT_EQ(colour(page->Edit5), pink);
    EXPECT_EQ(page->Edit5->text(), "Ali");

    boxes.clear();
    page->CheckBox5->setChecked(true);
    EXPECT_EQ(boxes.texts(), QStringList{msg::SecondDateHint});
    for (QLineEdit* box : {page->Edit15, page->Edit14, page->Edit13})
        EXPECT_EQ(colour(box), blue);
    page->Edit15->setText("01");
    page->CheckBox5->setChecked(false);
    EXPECT_TRUE(page->Edit15->text().isEmpty());
    EXPECT_EQ(page->Edit13->text(), YearBoxText);

    // The name typed while ticked is stored although the tick is gone now.
    choose("A");
    page->Edit7->setText("1");
    page->BitBtn3->click();
    EXPECT_EQ(g.scalar("select name from \"1\"").toString(), "Ali");
}

TEST_F(DefinePage, PasteButton)
{
    choose("A");
    QApplication::clipboard()->setText(fa("۰۹۱۲-۳۴۵ ۶۷۸۹ (home) and a long tail of text"));  // 40+ characters
    page->Edit7->setText("x");
    page->Edit7->selectAll();
    page->SpeedButton15->click();
    EXPECT_EQ(page->Edit7->text().size(), 15);
    EXPECT_EQ(QApplication::focusWidget(), page->Edit7);
    page->BitBtn3->click();
    EXPECT_EQ(g.scalar("select num from \"1\"").toString(), "09123456789");
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
