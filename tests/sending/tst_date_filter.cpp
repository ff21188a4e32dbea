// The date filter dialog and the sending page's filter switch, through the
// real widgets (offscreen).

#include "DateFilterDialog.h"
#include "MemberRules.h"
#include "SendingPage.h"
#include "SolarHijri.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using varkul::sending::DateKind;
using varkul::sending::SendMode;
using varkul::ui::BoxKind;
namespace msg = contacts::msg;

// Putting these PrintTo overloads in the namespace of QString and QStringList lets googletest find
// them by argument-dependent lookup, so a failed comparison prints readable text instead of raw
// bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A list prints as its items joined by " | ", so a wrong set of message-box texts reads as one
// line.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// The palette's Base colour is a line edit's background; the tests tell the active date row (light
// blue) from the inactive one (light pink) by it.
QColor base(const QWidget* w) { return w->palette().color(QPalette::Base); }
const QColor kLightBlue(230, 242, 255);
const QColor kLightPink(255, 223, 223);

// Each test gets a new dialog, shown and made the active window, and a recorder that the tests
// read through texts() and boxes() to see the message boxes the dialog raised.
class DateFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        // Key clicks go to the focused widget, so typing only works once the dialog is active;
        // ASSERT ends the test here if it never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Types keys into the widget that has the focus.
    void typeIntoFocus(const QString& keys)
    {
        // Each character is sent as its Latin-1 key, so only Latin-1 text can be typed this way;
        // "\r" arrives as Enter.
        for (const QChar c : keys)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }

    // Members are built in declaration order, so the recorder exists before the dialog is
    // constructed and is destroyed after it.
    varkul::ui::BoxRecorder boxes;
    TForm7 dialog;
};

}  // namespace

TEST_F(DateFilter, StartsEmptyOnTheBirthdayRow)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("اعمال فیلتر تاریخ"));
    EXPECT_EQ(dialog.size(), QSize(329, 231));
    EXPECT_TRUE(dialog.RadioButton1->isChecked());
    // On the birthday row Edit10 is the day, Edit11 the month and Edit12 the year hint; the
    // contract row (Edit15, Edit14, Edit13) starts disabled.
    for (QLineEdit* e : {dialog.Edit10, dialog.Edit11, dialog.Edit12}) {
        EXPECT_TRUE(e->isEnabled());
        EXPECT_EQ(base(e), kLightBlue);
    }
    for (QLineEdit* e : {dialog.Edit15, dialog.Edit14, dialog.Edit13}) {
        EXPECT_FALSE(e->isEnabled());
        EXPECT_EQ(base(e), kLightPink);
    }
    // The year hint names this century ("14 X X" from 1400 on).
    const QString hint = QStringLiteral("%1 X X").arg(varkul::tarikh().year / 100);
    EXPECT_EQ(dialog.Edit12->text(), hint);
    EXPECT_EQ(dialog.Edit13->text(), hint);
    EXPECT_TRUE(dialog.Edit12->isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit10);
    EXPECT_FALSE(dialog.FilterConfirmed);
}

TEST_F(DateFilter, TypingTwoDigitsMovesOnAndOtherKeysAreDiscarded)
{
    // Only the '0' survives, and one digit does not complete the box, so the focus stays on the
    // day.
    typeIntoFocus("a0\r");  // a letter and Enter are dropped
    EXPECT_EQ(dialog.Edit10->text(), "0");
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit10);
    typeIntoFocus("x");     // a refused key in a half-filled box does not move on
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit10);
    // The second digit completes the day as "08" and moves the focus to the month; a completed
    // month moves it on to BitBtn1.
    typeIntoFocus("8");
    EXPECT_EQ(dialog.Edit10->text(), "08");
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit11);
    typeIntoFocus("03");
    EXPECT_EQ(dialog.Edit11->text(), "03");
    EXPECT_EQ(QApplication::focusWidget(), dialog.BitBtn1);

    // Backspace edits; paste is refused.
    dialog.Edit11->setFocus();
    // Backspace turns "03" into "0", and the paste below leaves that "0" unchanged.
    QTest::keyClick(dialog.Edit11, Qt::Key_Backspace);
    EXPECT_EQ(dialog.Edit11->text(), "0");
    QApplication::clipboard()->setText(QStringLiteral("12"));
    QTest::keySequence(dialog.Edit11, QKeySequence::Paste);
    EXPECT_EQ(dialog.Edit11->text(), "0");
    // Typing '3' completes "03" again, which moves the focus back to the confirm button.
    QTest::keyClick(dialog.Edit11, '3');

    // The completed month left the focus on confirm: Enter presses it.
    ASSERT_EQ(QApplication::focusWidget(), dialog.BitBtn1);
    // Enter presses the focused button only because main applies setupLook before the tests run.
    QTest::keyClick(dialog.BitBtn1, Qt::Key_Return);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_TRUE(dialog.FilterConfirmed);
    EXPECT_FALSE(dialog.isVisible());
    // month() and day() give the confirmed values: the day comes from the first box, the month
    // from the second.
    EXPECT_EQ(dialog.month(), "03");
    EXPECT_EQ(dialog.day(), "08");
    EXPECT_EQ(dialog.Edit11->text(), "03");  // the boxes keep their texts after closing
}

TEST_F(DateFilter, ConfirmChecksEachRow)
{
    struct Case {
        bool contract;
        const char* month;
        const char* day;
        QString message;  // empty: accepted
    };
    // A one-digit month or an empty day is incomplete; months 13 and 00 are invalid, and day 31 is
    // refused in months 07 and 08 but accepted in 06.
    const Case cases[] = {
        {false, "3", "08", msg::BirthIncomplete},
        {false, "03", "", msg::BirthIncomplete},
        {false, "07", "31", msg::BirthInvalid},
        {false, "13", "01", msg::BirthInvalid},
        {false, "00", "10", msg::BirthInvalid},
        {false, "12", "30", QString()},
        {false, "06", "31", QString()},
        {true, "1", "05", msg::SecondIncomplete},
        {true, "08", "31", msg::SecondInvalid},
        {true, "01", "01", QString()},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with its case, for example "07/31 birthday".
        SCOPED_TRACE(std::string(c.month) + "/" + c.day + (c.contract ? " contract" : " birthday"));
        // Every showing resets to the empty birthday row, so the contract cases click RadioButton2
        // each time.
        dialog.show();
        if (c.contract)
            dialog.RadioButton2->click();
        (c.contract ? dialog.Edit14 : dialog.Edit11)->setText(QString::fromLatin1(c.month));
        (c.contract ? dialog.Edit15 : dialog.Edit10)->setText(QString::fromLatin1(c.day));
        // Clearing first means only the boxes raised by this click are compared.
        boxes.clear();
        dialog.BitBtn1->click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
            EXPECT_TRUE(dialog.FilterConfirmed);
            EXPECT_FALSE(dialog.isVisible());
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{c.message});
            EXPECT_FALSE(dialog.FilterConfirmed);
            EXPECT_TRUE(dialog.isVisible());
        }
        dialog.hide();
    }

    // A pasted non-digit is a conversion error; the dialog stays open.
    dialog.show();
    // setText bypasses the key filter, so the non-digit reaches the conversion and raises a box of
    // kind Error.
    dialog.Edit11->setText("0a");
    dialog.Edit10->setText("01");
    boxes.clear();
    dialog.BitBtn1->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().first().kind, BoxKind::Error);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.FilterConfirmed);
}

TEST_F(DateFilter, RowsClicksAndShowingsStartAfresh)
{
    dialog.Edit10->setText("01");
    // Switching rows empties the row that is left.
    dialog.RadioButton2->click();
    EXPECT_TRUE(dialog.Edit10->text().isEmpty());
    for (QLineEdit* e : {dialog.Edit15, dialog.Edit14, dialog.Edit13}) {
        EXPECT_TRUE(e->isEnabled());
        EXPECT_EQ(base(e), kLightBlue);
    }
    for (QLineEdit* e : {dialog.Edit10, dialog.Edit11, dialog.Edit12}) {
        EXPECT_FALSE(e->isEnabled());
        EXPECT_EQ(base(e), kLightPink);
    }
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit15);
    // "2209" fills the day with "22" and the month with "09", then the focus moves to confirm.
    typeIntoFocus("2209");
    EXPECT_EQ(dialog.Edit15->text(), "22");
    EXPECT_EQ(dialog.Edit14->text(), "09");
    EXPECT_EQ(QApplication::focusWidget(), dialog.BitBtn1);

    // Clicking a day or month box empties it; clicking a year box explains.
    QTest::mouseClick(dialog.Edit14, Qt::LeftButton);
    // Only the clicked month box is emptied; the day keeps "22".
    EXPECT_TRUE(dialog.Edit14->text().isEmpty());
    EXPECT_EQ(dialog.Edit15->text(), "22");
    QTest::mouseClick(dialog.Edit13, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{msg::YearNotNeeded});

    // Cancel closes unconfirmed; the next showing starts empty on the birthday row.
    dialog.BitBtn2->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.FilterConfirmed);
    // After a cancel, showing the dialog again resets the row and the boxes.
    dialog.show();
    EXPECT_TRUE(dialog.RadioButton1->isChecked());
    EXPECT_TRUE(dialog.Edit15->text().isEmpty());
    EXPECT_FALSE(dialog.Edit15->isEnabled());
}

// --- the switch on the sending page ----------------------------------------------------

namespace {

// A sending page on a main form whose windows.Form7 points at the test's own dialog, so ticking
// the switch opens that dialog.
class FilterSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = new varkul::sending::SendingPage(main, nullptr);
        main.windows.Form7 = &dialog;  // the application's dialog, as the page finds it
        main.setPage(varkul::ui::PageId::Sending, page);
        main.setCurrentPage(varkul::ui::PageId::Sending);
        main.show();
    }

    // Ticks CheckBox6 by a click; while the dialog runs, `inDialog` fills it.
    void tickWith(std::function<void()> inDialog)
    {
        QTimer::singleShot(0, &dialog, [this, inDialog] {
            ran = dialog.isVisible();
            inDialog();
        });
        page->CheckBox6->click();
    }

    varkul::ui::BoxRecorder boxes;
    varkul::ui::FormMainBase main;
    TForm7 dialog;
    varkul::sending::SendingPage* page = nullptr;
    bool ran = false;
};

}  // namespace

TEST_F(FilterSwitch, ShownOnlyInTheGroupModesAndOffAfterEveryModeChange)
{
    EXPECT_FALSE(page->GroupBox14->isVisible());
    for (SendMode m : {SendMode::Group, SendMode::AllGroups}) {
        page->selectMode(m);
        EXPECT_TRUE(page->GroupBox14->isVisible());
        tickWith([this] {
            dialog.Edit10->setText("08");
            dialog.Edit11->setText("03");
            dialog.BitBtn1->click();
        });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(page->CheckBox6->isChecked());
        // Changing to the other group mode must untick the switch and switch the request's filter
        // off.
        page->selectMode(m == SendMode::Group ? SendMode::AllGroups : SendMode::Group);
        EXPECT_FALSE(page->CheckBox6->isChecked());
        EXPECT_FALSE(page->request().dateFilter.enabled);
    }
    page->selectMode(SendMode::Range);
    EXPECT_FALSE(page->GroupBox14->isVisible());
    page->selectMode(SendMode::Number);
    EXPECT_FALSE(page->GroupBox14->isVisible());
}

TEST_F(FilterSwitch, ConfirmedValuesReachTheRequest)
{
    page->selectMode(SendMode::Group);
    tickWith([this] {
        // On the contract row Edit15 holds the day and Edit14 the month, so this gives month "03"
        // and day "08".
        dialog.RadioButton2->click();
        dialog.Edit15->setText("08");
        dialog.Edit14->setText("03");
        dialog.BitBtn1->click();
    });
    ASSERT_TRUE(page->CheckBox6->isChecked());
    EXPECT_EQ(page->filterKind, DateKind::Contract);
    auto f = page->request().dateFilter;
    EXPECT_TRUE(f.enabled);
    EXPECT_EQ(f.kind, DateKind::Contract);
    EXPECT_EQ(f.month, "03");
    EXPECT_EQ(f.day, "08");

    // Unticking switches it off and opens nothing; the label toggles the box.
    ran = false;
    page->CheckBox6->click();
    EXPECT_FALSE(page->CheckBox6->isChecked());
    EXPECT_FALSE(page->request().dateFilter.enabled);
    QTimer::singleShot(0, &dialog, [this] {
        ran = true;
        dialog.Edit10->setText("31");
        dialog.Edit11->setText("01");
        dialog.BitBtn1->click();
    });
    QTest::mouseClick(page->Label85, Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(page->CheckBox6->isChecked());
    f = page->request().dateFilter;
    // The new showing starts on the birthday row, so the kind goes back to Birthday, with day 31
    // and month 01.
    EXPECT_EQ(f.kind, DateKind::Birthday);
    EXPECT_EQ(f.month, "01");
    EXPECT_EQ(f.day, "31");
}

TEST_F(FilterSwitch, CancelledOrClosedDialogLeavesTheFilterOff)
{
    page->selectMode(SendMode::Group);
    tickWith([this] {
        dialog.Edit10->setText("08");
        dialog.Edit11->setText("03");
        dialog.BitBtn2->click();
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(page->CheckBox6->isChecked());
    EXPECT_FALSE(page->request().dateFilter.enabled);

    // An invalid date keeps the dialog open; the title-bar close then ends it unconfirmed.
    tickWith([this] {
        dialog.Edit10->setText("31");
        dialog.Edit11->setText("07");
        dialog.BitBtn1->click();
        EXPECT_TRUE(dialog.isVisible());
        dialog.close();
    });
    // Only the invalid-date message was raised, and the switch stays unticked.
    EXPECT_EQ(boxes.texts(), QStringList{msg::BirthInvalid});
    EXPECT_FALSE(page->CheckBox6->isChecked());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // This has to run before the tests, which depend on Enter pressing the focused button.
    varkul::ui::setupLook(app);  // as the application: Enter presses the focused button
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
