// The credit calculator: the 64-bit calculation, and the dialog (real widgets,
// offscreen) over a real groups database and the real modem control.
#include "Credit.h"
#include "Schema.h"
#include "Store.h"
#include "CreditCalculatorDialog.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>

using namespace varkul::calculator;

namespace {

TEST(Credit, WholeNumbersOfAnyLength)
{
    // Each case gives the input text, the value expected back (nullopt when refused) and whether
    // the too-large flag must be set. The flag is set only for all-digit text beyond the qint64
    // maximum. A 30-digit string with a trailing "x" is not flagged, so the flag separates
    // overflow from malformed text. Surrounding spaces, leading zeros and the Persian-digit case
    // ("۱۵۰" expecting 150) are accepted.
    const struct {
        const char* text;
        std::optional<qint64> value;
        bool tooLarge;
    } cases[] = {
        {"150", 150, false},
        {" 0012 ", 12, false},
        {"۱۵۰", 150, false},
        {"9223372036854775807", Q_INT64_C(9223372036854775807), false},
        {"9223372036854775808", std::nullopt, true},
        {"123456789012345678901234567890", std::nullopt, true},
        {"123456789012345678901234567890x", std::nullopt, false},
        {"", std::nullopt, false},
        {"1.5", std::nullopt, false},
        {"-3", std::nullopt, false},
        {"12a", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected answer, so the check below passes only
        // if parseWhole writes the flag on every input rather than leaving it as it was.
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(parseWhole(QString::fromUtf8(c.text), &tooLarge), c.value) << c.text;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.text;
    }

    // The expected results are the first comma-separated field of the coding info, and empty input
    // gives empty output.
    EXPECT_EQ(partsFromCodingInfo(QStringLiteral("12,70,UCS2")), QStringLiteral("12"));
    EXPECT_EQ(partsFromCodingInfo(QStringLiteral("3,153,GSM")), QStringLiteral("3"));
    EXPECT_EQ(partsFromCodingInfo(QStringLiteral("123,67,UCS2")), QStringLiteral("123"));
    EXPECT_EQ(partsFromCodingInfo(QString()), QString());
}

TEST(Credit, ChecksInOrderAndRefusesWhatExceeds64Bits)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    // Each case lists the price text, whether a group is chosen, the parts text, the member count
    // the callback yields, the expected message (empty on success) and the expected credit. On
    // success the credit is price × parts × members, e.g. 150 × 2 × 1000 = 300000.
    const struct {
        const char* what;
        QString price;
        bool group;
        QString parts;
        std::optional<qint64> members;
        QString message;
        std::optional<qint64> credit;
    } cases[] = {
        {"plain", QStringLiteral("150"), true, QStringLiteral("2"), 1000, {}, 300000},
        {"beyond 32 bits", QStringLiteral("3000000000"), true, QStringLiteral("2"), 1000, {}, Q_INT64_C(6000000000000)},
        {"empty group", QStringLiteral("150"), true, QStringLiteral("2"), 0, {}, 0},
        {"largest", QString::number(max), true, QStringLiteral("1"), 1, {}, max},
        {"no price", QString(), false, QString(), 1, kNoPrice, {}},
        {"zero price", QStringLiteral("0"), true, QStringLiteral("2"), 1, kNoPrice, {}},
        {"price not a number", QStringLiteral("12x"), true, QStringLiteral("2"), 1, kNoPrice, {}},
        {"no group", QStringLiteral("150"), false, QStringLiteral("0"), 1, kNoGroup, {}},
        {"zero parts", QStringLiteral("150"), true, QStringLiteral("0"), 1, kNoParts, {}},
        {"parts empty", QStringLiteral("150"), true, QString(), 1, kNoParts, {}},
        {"20-digit price", QStringLiteral("12345678901234567890"), true, QStringLiteral("2"), 1, kTooLarge, {}},
        {"20-digit parts", QStringLiteral("150"), true, QStringLiteral("12345678901234567890"), 1, kTooLarge, {}},
        {"product beyond 64 bits", QString::number(max), true, QStringLiteral("2"), 1, kTooLarge, {}},
        {"last factor overflows", QStringLiteral("3000000000"), true, QStringLiteral("3000000000"), 2000000000, kTooLarge, {}},
        {"members unreadable", QStringLiteral("150"), true, QStringLiteral("2"), std::nullopt, kFailed, {}},
    };
    for (const auto& c : cases) {
        // The checks run in a fixed order. "no price" has no group and empty parts yet reports
        // kNoPrice, and "no group" has zero parts yet reports kNoGroup. In "last factor
        // overflows", 3000000000 × 3000000000 = 9e18 still fits, but multiplying by 2000000000
        // does not. An empty group gives credit 0 rather than an error. A nullopt from the
        // callback becomes kFailed.
        const Outcome o = computeCredit(c.price, c.group, c.parts, [&] { return c.members; });
        EXPECT_EQ(o.message, c.message) << c.what;
        EXPECT_EQ(o.credit, c.credit) << c.what;
    }
}

// Each test gets a fresh temporary folder whose databases are built from the schema file, a store
// opened on its groups database, and two groups. The first group is filled with 1000 members and
// the second is left without any, so the dialog's credits can be checked against known counts.
class CalculatorDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        store = std::make_unique<varkul::Store>(dir.path());
        ASSERT_TRUE(store->openGroups());
        varkul::Group big, empty;
        ASSERT_EQ(store->createGroup(QStringLiteral("مشتریان"), &big), varkul::Store::CreateGroupResult::Created);
        ASSERT_EQ(store->createGroup(QStringLiteral("خالی"), &empty), varkul::Store::CreateGroupResult::Created);
        QSqlDatabase db = store->ADOConnection1();
        // One transaction around the 1000 inserts, so they are written in a single commit.
        db.transaction();
        QSqlQuery q(db);
        // The member table is named by the group's gcode and quoted, since the code is numeric
        // text.
        q.prepare(QStringLiteral("insert into \"%1\"(id, num) values (?, ?)").arg(big.gcode));
        for (int i = 1; i <= 1000; ++i) {
            q.addBindValue(i);
            // Numbers are "0912" plus i zero-padded to seven digits, e.g. i = 5 gives
            // "09120000005".
            q.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
            ASSERT_TRUE(q.exec());
        }
        db.commit();
        // The dialog is wired to the store only after both groups and their members exist, so the
        // combo sees both groups once the dialog is shown.
        form.store = store.get();
        form.control = &control;
    }

    // Groups are picked by their displayed name, so tests do not depend on combo order.
    void choose(const QString& gname) { form.DBLookupComboBox1->setCurrentText(gname); }

    // Members are destroyed in reverse order: the form goes before the control and the store, and
    // the store goes before the folder holding its files is removed.
    QTemporaryDir dir;
    std::unique_ptr<varkul::Store> store;
    TKylixSMS control;
    TForm9 form;
    // Collects the texts of message boxes raised during the test, as read by texts() and reset by
    // clear().
    varkul::ui::BoxRecorder boxes;
};

TEST_F(CalculatorDialog, ComputesTheCreditOfAGroup)
{
    form.show();
    EXPECT_EQ(form.DBLookupComboBox1->count(), 2);
    // No group is selected at first, which is why the first click must report kNoGroup.
    EXPECT_EQ(form.DBLookupComboBox1->currentIndex(), -1);

    form.Edit1->setText(QStringLiteral("150"));
    form.BitBtn1->click();
    EXPECT_EQ(boxes.texts(), QStringList{kNoGroup});

    choose(QStringLiteral("مشتریان"));
    form.Edit2->setText(QStringLiteral("2"));
    form.BitBtn1->click();
    // 150 × 2 parts × 1000 members = 300000.
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("300000"));

    form.Edit1->setText(QStringLiteral("3000000000"));
    form.BitBtn1->click();
    // 3000000000 × 2 × 1000 = 6000000000000, past 32 bits but within 64.
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("6000000000000"));

    // A refused calculation leaves no earlier result behind.
    form.Edit1->setText(QStringLiteral("9223372036854775807"));
    // Cleared so the check sees only the box from this click.
    boxes.clear();
    form.BitBtn1->click();
    EXPECT_EQ(boxes.texts(), QStringList{kTooLarge});
    EXPECT_EQ(form.Edit3->text(), QString());

    // A result is restored first, so the blank field after the next refusal proves it was cleared.
    // This refusal comes from a price too long to parse rather than from an overflowing product.
    form.Edit1->setText(QStringLiteral("150"));
    form.BitBtn1->click();
    ASSERT_EQ(form.Edit3->text(), QStringLiteral("300000"));
    form.Edit1->setText(QStringLiteral("12345678901234567890"));
    boxes.clear();
    form.BitBtn1->click();
    EXPECT_EQ(boxes.texts(), QStringList{kTooLarge});
    EXPECT_EQ(form.Edit3->text(), QString());

    choose(QStringLiteral("خالی"));
    form.Edit1->setText(QStringLiteral("150"));
    form.BitBtn1->click();
    // A group without members yields "0", not a message.
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("0"));
}

TEST_F(CalculatorDialog, SampleTextSetsThePartCountAndReopeningResets)
{
    form.show();
    // The dialog is made the active window so that the focus changes below reach its widgets on
    // the offscreen platform.
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(form.sampleGrey());
    EXPECT_TRUE(form.RadioButton1->isChecked());
    // With empty sample text the coding label shows the control's info for an empty message.
    EXPECT_EQ(form.tlSMSCoding->text(), QStringLiteral("0,160,GSM"));

    // Focusing the sample text ungreys it and selects the sample-driven radio button.
    form.tmSMSText->setFocus();
    EXPECT_FALSE(form.sampleGrey());
    EXPECT_TRUE(form.RadioButton2->isChecked());
    const struct {
        QString text;
        QString parts;
    } samples[] = {
        {QString(400, QLatin1Char('a')), QStringLiteral("3")},
        {QString(750, QChar(0x0633)), QStringLiteral("12")},
        {QStringLiteral("سلام"), QStringLiteral("1")},
    };
    // 400 Latin letters give 3 parts, 750 Arabic-script letters give 12, and a short Persian word
    // gives 1. The label must match what the control itself reports for the same text.
    for (const auto& s : samples) {
        form.tmSMSText->setPlainText(s.text);
        EXPECT_EQ(form.Edit2->text(), s.parts) << form.tlSMSCoding->text().toStdString();
        EXPECT_EQ(form.tlSMSCoding->text(), control.GetSMSCodingInfo(s.text));
    }
    // The 400-letter text is left in place so the count stays "3" for the checks that follow.
    form.tmSMSText->setPlainText(QString(400, QLatin1Char('a')));

    // Entering the part count keeps the computed count, switches to manual, greys.
    form.Edit2->setFocus();
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("3"));
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.sampleGrey());
    form.RadioButton2->click();
    EXPECT_FALSE(form.sampleGrey());

    // Reopened: all three numbers "0", sample empty, manual, grey.
    form.Edit1->setText(QStringLiteral("150"));
    form.Edit3->setText(QStringLiteral("77"));
    // The fields are given non-zero values before closing, so the "0" checks after reopening show
    // a reset rather than leftovers.
    form.accept();
    form.Edit2->clearFocus();
    form.show();
    for (QLineEdit* e : {form.Edit1, form.Edit2, form.Edit3})
        EXPECT_EQ(e->text(), QStringLiteral("0")) << e->objectName().toStdString();
    EXPECT_TRUE(form.tmSMSText->toPlainText().isEmpty());
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.sampleGrey());
}

TEST_F(CalculatorDialog, OpensAsTheApplicationsCalculator)
{
    varkul::ui::Windows windows;
    windows.Form9 = &form;
    bool shown = false;
    // The timer can fire only inside an event loop run by showCreditCalculator. There it records
    // that the form is up and modal, then rejects it so the call returns. If no such loop ran,
    // shown would stay false.
    QTimer::singleShot(0, &form, [&] {
        shown = form.isVisible() && form.isModal();
        form.reject();
    });
    showCreditCalculator(windows);
    EXPECT_TRUE(shown);
}

} // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before any widget, including the fixture's dialog, is built.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
