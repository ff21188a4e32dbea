// The sending page through its real widgets (offscreen): the message editor
// with the real modem control's indicator, text files on disk, and the send
// controls filling the request over a real groups database.

#include "DateFilterDialog.h"
#include "GroupsDb.h"
#include "KeyTyping.h"
#include "ModemOptions.h"
#include "PageParts.h"
#include "ProgramFolder.h"
#include "ProgramSettingsPage.h"
#include "SendingPage.h"
#include "SendSettings.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace varkul::sending;
using varkul::ui::BoxKind;

// The two PrintTo overloads sit where Qt declares QString, so gtest's lookup finds them and prints
// a failed comparison as readable text rather than raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A list prints joined with " | ", matching how the tests join recorded box texts in their own
// failure messages.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// Decodes the source literal as UTF-8, so the Persian literals in these tests become the intended
// letters.
QString fa(const char* s) { return QString::fromUtf8(s); }

using varkul::test::type;

// A file that cannot be opened gives "<missing>", so a comparison with expected content fails with
// a visible value instead of matching empty bytes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The device is opened without the text flag, so the bytes reach disk exactly as given; the
// encodings under test depend on that. The ASSERT ends only this helper, not the calling test.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds the real main form, modem control, modem options and sending page; the page's send
// callback only records each request, so the tests check what a send would carry.
class Sending : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the program folder and the current directory point at the groups database folder;
        // the load and save tests check that the current directory comes back to it after a file
        // dialog.
        varkul::setProgramFolder(g.folder());
        QDir::setCurrent(g.folder());
        // The modem control is created before the options, which are constructed around it.
        main.KylixSMS = new TKylixSMS(&main);
        main.store = &g.store();
        options = new varkul::modem::ModemOptions(main.KylixSMS, &main);
        // These six settings boxes are the defaults later checked in requests: validity index 5,
        // concatenation on, timeout 28, interval 1, retries 1.
        validity.addItems(varkul::modem::validityEntries());
        validity.setCurrentIndex(5);
        concat.setChecked(true);
        timeout.setText("28");
        interval.setText("1");
        retries.setText("1");
        options->bindSettingsPage(&concat, &deleteReports, &timeout, &interval, &retries, &validity);
        // The options and the page get the form as owner or host; the page is built after the
        // options are bound.
        page = new SendingPage(main, options);
        page->dateFilterDialog = &dialog;
        // Every send the page would start lands in requests; tests count its entries to see
        // whether a send happened.
        page->sendRequested = [this](const SendRequest& r) { requests.push_back(r); };
        main.setPage(varkul::ui::PageId::Sending, page);
        main.setCurrentPage(varkul::ui::PageId::Sending);
        // Showing the form and waiting until it is active lets focus changes and simulated keys
        // reach the widgets; if activation fails, the ASSERT stops SetUp.
        main.show();
        QApplication::setActiveWindow(&main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    // Resolves a file name inside the temporary files directory, kept apart from the program
    // folder.
    QString path(const char* name) const { return QDir(files.path()).filePath(QString::fromLatin1(name)); }

    // Declared before main, so it is destroyed after the form, which keeps a pointer to its store.
    GroupsDb g;
    QTemporaryDir files;
    // Records each message box the page shows; tests clear it before an action and then compare
    // kinds or texts.
    varkul::ui::BoxRecorder boxes;
    varkul::ui::FormMainBase main;
    QCheckBox concat, deleteReports;
    QLineEdit timeout, interval, retries;
    QComboBox validity;
    TForm7 dialog;
    // Given main as parent in SetUp, so Qt deletes it along with the form.
    varkul::modem::ModemOptions* options = nullptr;
    SendingPage* page = nullptr;
    std::vector<SendRequest> requests;
};

}  // namespace

// --- indicator ---------------------------------------------------------------------------

TEST_F(Sending, IndicatorShowsWhatTheControlComputes)
{
    // The indicator reads parts, characters per part, coding. Empty text gives 0 parts; "Hi" fits
    // one 160-character GSM part; Persian switches to UCS2 with 70 per part; 71 Arabic letters
    // need two parts of 67 while concatenation is on.
    EXPECT_EQ(page->tlSMSCoding->text(), "0,160,GSM");
    type(page->tmSMSText, "Hi");
    EXPECT_EQ(page->tlSMSCoding->text(), "1,160,GSM");
    page->setMessageText(fa("سلام"));
    EXPECT_EQ(page->tlSMSCoding->text(), "1,70,UCS2");
    page->setMessageText(QString(71, QChar(0x0628)));
    EXPECT_EQ(page->tlSMSCoding->text(), "2,67,UCS2");

    // The concatenation setting reruns it through the options.
    concat.click();
    // With concatenation now off, the same 71 letters still take two parts, but at 70 characters
    // each.
    EXPECT_EQ(page->tlSMSCoding->text(), "2,70,UCS2");

    // Lines count with their CR LF, as the control sees them.
    page->setMessageText(QString(79, u'a') + "\n" + QString(79, u'b'));
    // 79 + 2 (CR LF) + 79 = 160, exactly one GSM part, so the newline counts as two characters.
    EXPECT_EQ(page->messageText().size(), 160);
    EXPECT_EQ(page->tlSMSCoding->text(), "1,160,GSM");
    // This button brings the indicator back to its empty-text value.
    page->SpeedButton3->click();
    EXPECT_EQ(page->tlSMSCoding->text(), "0,160,GSM");
}

// --- name placeholder ---------------------------------------------------------------------

TEST_F(Sending, PlaceholderGoesInOncePerText)
{
    // A case places the caret, optionally selects up to selectTo, then presses the placeholder
    // button.
    struct Case {
        const char* text;
        int caret;
        int selectTo;        // -1: no selection
        const char* result;  // nullptr: refused, text unchanged
    };
    // Insertion is refused only when the text already holds "**". "*a*" has no adjacent stars, so
    // inserting at 1 gives "***a*"; "x***" and "a**b" already contain it. A selection ("X" in
    // "Dear X") is replaced.
    const Case cases[] = {
        {"", 0, -1, "**"},
        {"Hi !", 3, -1, "Hi **!"},
        {"Dear X, hello", 5, 6, "Dear **, hello"},
        {"*a*", 1, -1, "***a*"},
        {"a**b", 0, -1, nullptr},
        {"x***", 0, -1, nullptr},
        {"**", 2, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        page->setMessageText(QString::fromLatin1(c.text));
        QTextCursor cursor = page->tmSMSText->textCursor();
        cursor.setPosition(c.caret);
        if (c.selectTo >= 0)
            cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
        page->tmSMSText->setTextCursor(cursor);
        // Cleared per case, so the comparison sees only the box from this press.
        boxes.clear();
        page->SpeedButton14->click();
        if (c.result) {
            EXPECT_EQ(page->messageText(), QString::fromLatin1(c.result));
            EXPECT_EQ(boxes.texts(), QStringList{kPlaceholderInserted});
        } else {
            EXPECT_EQ(page->messageText(), QString::fromLatin1(c.text));
            EXPECT_EQ(boxes.texts(), QStringList{kPlaceholderTaken});
        }
    }
    // The placeholder string comes from this hidden box.
    EXPECT_EQ(page->Edit16->text(), "**");
    EXPECT_FALSE(page->Edit16->isVisible());
}

// --- save and load -------------------------------------------------------------------------

TEST_F(Sending, LoadAcceptsEveryEncodingAndSaveWritesUtf8WithAMark)
{
    const QString persian = fa("سلام **\nعزيز گچ پژوه ک");  // Persian letters outside plain Arabic too
    struct Case {
        const char* file;
        QByteArray bytes;
    };
    // Loaded text is compared in its CR LF form, so the UTF-8 expectation is built with CR LF as
    // well.
    const QByteArray utf8 = persian.toUtf8().replace("\n", "\r\n");
    // UTF-16 little endian: the FF FE mark, then each code unit low byte first.
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c : QString(persian).replace("\n", "\r\n")) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    // Twenty-three single bytes in the page's legacy code page; the size is passed explicitly. The
    // test expects them to load as the same text as the other files.
    const QByteArray cp1256("\xD3\xE1\xC7\xE3 **\x0D\x0A\xDA\xD2\xED\xD2 \x90\x8D \x81\x8E\xE6\xE5 \x98", 23);
    const Case cases[] = {
        {"utf8-bom.txt", QByteArray("\xEF\xBB\xBF") + utf8},
        {"utf8.txt", utf8},
        {"utf16.txt", utf16le},
        {"cp1256.txt", cp1256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeBytes(path(c.file), c.bytes);
        page->setMessageText("old");
        page->chooseFile = [&](bool save) {
            EXPECT_FALSE(save);
            QDir::setCurrent(files.path());  // a dialog that wandered to another folder
            return path(c.file);
        };
        page->SpeedButton2->click();
        EXPECT_EQ(page->messageText(), QString(persian).replace("\n", "\r\n"));
        EXPECT_EQ(QDir::currentPath(), QDir(g.folder()).absolutePath());
        // A successful load shows no box at all.
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    }
    // The last text loaded is 23 characters with Persian letters, so it is one UCS2 part of 70.
    EXPECT_EQ(page->tlSMSCoding->text(), "1,70,UCS2");  // loading recomputes the indicator

    // Saving writes the memo's text as UTF-8 with a mark, CR LF, nothing added.
    page->chooseFile = [&](bool save) {
        EXPECT_TRUE(save);
        QDir::setCurrent(files.path());
        return path("saved.txt");
    };
    page->SpeedButton1->click();
    // Saved bytes are the UTF-8 mark plus the CR LF text, with no trailing newline added.
    EXPECT_EQ(fileBytes(path("saved.txt")), QByteArray("\xEF\xBB\xBF") + utf8);
    EXPECT_EQ(QDir::currentPath(), QDir(g.folder()).absolutePath());
}

TEST_F(Sending, FailedLoadOrSaveKeepsTheMemoAndReportsTheFileError)
{
    page->setMessageText(fa("متن"));
    // Opening a directory as a file fails just like opening a missing one, so both should give one
    // error box.
    const QString cases[] = {path("absent.txt"), files.path()};  // a missing file, a folder
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        page->chooseFile = [&](bool) { return file; };
        boxes.clear();
        page->SpeedButton2->click();
        EXPECT_EQ(page->messageText(), fa("متن"));
        // Exactly one box, and it must be an error, for each failed load.
        ASSERT_EQ(boxes.boxes().size(), 1);
        EXPECT_EQ(boxes.boxes().first().kind, BoxKind::Error);
    }

    // Saving into a folder that does not exist: error box, nothing written.
    page->chooseFile = [&](bool) { return path("no-such-folder/x.txt"); };
    boxes.clear();
    // A save into a missing folder fails to open the file and reports it as an error box.
    page->SpeedButton1->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().first().kind, BoxKind::Error);

    // Cancelled dialogs change nothing but still return to the program folder.
    page->chooseFile = [&](bool) {
        QDir::setCurrent(files.path());
        // An empty path is how the chooser reports a cancelled dialog.
        return QString();
    };
    boxes.clear();
    page->SpeedButton2->click();
    page->SpeedButton1->click();
    // A cancel shows no box and leaves the memo; the directory still returns to the program
    // folder.
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(page->messageText(), fa("متن"));
    EXPECT_EQ(QDir::currentPath(), QDir(g.folder()).absolutePath());
}

// --- formatting ------------------------------------------------------------------------------

TEST_F(Sending, FormattingChangesOnlyTheLook)
{
    page->setMessageText(fa("سلام"));
    const QFont start = page->tmSMSText->font();
    // The starting look: 8-point font, the size box showing its caption, and the colour box with
    // no pick but a placeholder.
    EXPECT_EQ(start.pointSize(), 8);
    EXPECT_EQ(page->ComboBox1->currentText(), "Font Size");
    EXPECT_EQ(page->ComboBox2->currentIndex(), -1);
    EXPECT_EQ(page->ComboBox2->placeholderText(), "Text Color");

    // Font size: typed digit by digit into the emptied box, then picked.
    page->ComboBox1->lineEdit()->clear();
    // Clearing the size box runs the size handler at once; empty is not a whole number, so one
    // error box appears and the font stays at 8.
    EXPECT_EQ(boxes.boxes().size(), 1);  // the emptied box is not a whole number
    EXPECT_EQ(boxes.boxes().first().kind, BoxKind::Error);
    EXPECT_EQ(page->tmSMSText->font().pointSize(), 8);
    QTest::keyClick(page->ComboBox1->lineEdit(), '1');
    // The size applies on each keystroke: "1" gives 1 point, then "12" gives 12.
    EXPECT_EQ(page->tmSMSText->font().pointSize(), 1);
    QTest::keyClick(page->ComboBox1->lineEdit(), '2');
    EXPECT_EQ(page->tmSMSText->font().pointSize(), 12);
    page->ComboBox1->setCurrentIndex(page->ComboBox1->findText("24"));
    EXPECT_EQ(page->tmSMSText->font().pointSize(), 24);
    boxes.clear();
    // The box then holds "24" plus "x", not a number, so an error box appears and 24 points stay.
    QTest::keyClick(page->ComboBox1->lineEdit(), 'x');
    EXPECT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(page->tmSMSText->font().pointSize(), 24);

    // Text colour: typing in the list changes nothing; picks set the colour.
    page->ComboBox2->setFocus();
    QTest::keyClicks(page->ComboBox2, "Red");
    QTest::keyClick(page->ComboBox2, Qt::Key_Down);
    // Typing and the Down key leave the colour list unpicked; only a set index changes the colour.
    EXPECT_EQ(page->ComboBox2->currentIndex(), -1);
    const auto colourOf = [&] { return page->tmSMSText->palette().color(QPalette::Text); };
    // Names are looked up as the list spells them, "Vavy" included.
    const std::pair<const char*, QColor> picks[] = {
        {"Vavy", QColor(0, 0, 128)}, {"Olive", QColor(128, 128, 0)}, {"Yellow", QColor(255, 255, 0)}};
    for (const auto& [name, colour] : picks) {
        page->ComboBox2->setCurrentIndex(page->ComboBox2->findText(QString::fromLatin1(name)));
        EXPECT_EQ(colourOf(), colour) << name;
    }
    // The colour list holds eleven entries.
    EXPECT_EQ(page->ComboBox2->count(), 11);

    // Background: preset to the current colour; a cancelled choice keeps it.
    std::optional<QColor> answer = QColor(255, 255, 200);
    QColor offered;
    // The chooser gets the current background; an empty optional stands for a cancelled dialog.
    page->chooseColour = [&](const QColor& current) {
        offered = current;
        return answer;
    };
    const QColor before = page->tmSMSText->palette().color(QPalette::Base);
    page->SpeedButton4->click();
    EXPECT_EQ(offered, before);
    EXPECT_EQ(page->tmSMSText->palette().color(QPalette::Base), QColor(255, 255, 200));
    // With no answer, the second press keeps the earlier background.
    answer.reset();
    page->SpeedButton4->click();
    EXPECT_EQ(page->tmSMSText->palette().color(QPalette::Base), QColor(255, 255, 200));

    // Alignment of the whole memo.
    const auto alignment = [&] {
        // Only horizontal bits are kept; AlignAbsolute in the results means left and right stay
        // fixed under a right-to-left layout.
        return page->tmSMSText->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask;
    };
    page->SpeedButton5->click();
    EXPECT_EQ(alignment(), Qt::AlignLeft | Qt::AlignAbsolute);
    page->SpeedButton6->click();
    EXPECT_EQ(alignment(), Qt::AlignHCenter | Qt::AlignAbsolute);
    page->SpeedButton7->click();
    EXPECT_EQ(alignment(), Qt::AlignRight | Qt::AlignAbsolute);

    // None of the formatting touches the characters of the message.
    EXPECT_EQ(page->messageText(), fa("سلام"));  // the text itself never changes
}

// --- send controls and the request -------------------------------------------------------------

TEST_F(Sending, ModesFollowTheFocusAndTheKeysOfTheNumberBoxes)
{
    // Number mode is the starting mode.
    EXPECT_EQ(page->mode(), SendMode::Number);
    struct Case {
        QWidget* box;
        SendMode mode;
    };
    // Focusing a box selects its mode; both range boxes give Range.
    const Case cases[] = {{page->Edit2, SendMode::Range},
                          {page->DBLookupComboBox1, SendMode::Group},
                          {page->Edit1, SendMode::AllGroups},
                          {page->Edit3, SendMode::Range},
                          {page->teSMSNumber, SendMode::Number}};
    for (const Case& c : cases) {
        c.box->setFocus();
        EXPECT_EQ(page->mode(), c.mode) << c.box->objectName().toStdString();
    }
    // The options follow the page's mode: a single number only in Number mode.
    EXPECT_TRUE(options->sendTargetIsSingleNumber());
    page->selectMode(SendMode::Group);
    EXPECT_FALSE(options->sendTargetIsSingleNumber());

    // Digits, "+" and backspace only; Enter moves on.
    page->teSMSNumber->setFocus();
    // Only digits and "+" go in: "+98 91a2-" keeps "+98912", and the backspace removes the 2.
    QTest::keyClicks(page->teSMSNumber, "+98 91a2-");
    QTest::keyClick(page->teSMSNumber, Qt::Key_Backspace);
    EXPECT_EQ(page->teSMSNumber->text(), "+9891");
    QApplication::clipboard()->setText("abc");
    // Pasted letters are all dropped, so the text stays "+9891".
    QTest::keySequence(page->teSMSNumber, QKeySequence::Paste);
    EXPECT_EQ(page->teSMSNumber->text(), "+9891");
    // Enter in the number box moves focus to the Send button without sending.
    QTest::keyClick(page->teSMSNumber, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), page->BitBtn2);
    page->Edit2->setFocus();
    // The "x" is refused, leaving "10"; Enter then moves on to the range end box.
    QTest::keyClicks(page->Edit2, "1x0");
    QTest::keyClick(page->Edit2, Qt::Key_Return);
    EXPECT_EQ(page->Edit2->text(), "10");
    EXPECT_EQ(QApplication::focusWidget(), page->Edit3);
    QTest::keyClicks(page->Edit3, "12");
    QTest::keyClick(page->Edit3, Qt::Key_Enter);
    EXPECT_EQ(QApplication::focusWidget(), page->BitBtn2);
    EXPECT_TRUE(requests.empty());  // Enter only moves the focus

    // Error control switches the slider.
    EXPECT_TRUE(page->TrackBar1->isEnabled());
    // Turning error control off disables its tolerance slider, and turning it on enables it again.
    page->CheckBox7->click();
    EXPECT_FALSE(page->TrackBar1->isEnabled());
    page->CheckBox7->click();
    EXPECT_TRUE(page->TrackBar1->isEnabled());

    // Clear empties the editor and the three number boxes.
    page->setMessageText("text");
    // The clear button empties the memo and all three number boxes.
    page->BitBtn1->click();
    for (QLineEdit* e : {page->teSMSNumber, page->Edit2, page->Edit3})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(page->messageText().isEmpty());
}

// Persian and Arabic-Indic digits reach the modem as ASCII ones, however they
// came into the number and range boxes: typed, pasted from the menu, or set.
TEST_F(Sending, NumberBoxesTakePersianDigitsEveryWay)
{
    page->teSMSNumber->setFocus();
    // Persian digits typed into the box come out as ASCII.
    type(page->teSMSNumber, QStringLiteral("۰۹۱۲"));
    EXPECT_EQ(page->teSMSNumber->text(), "0912");
    // The paste keeps only the digits, Arabic-Indic ones converted, appending 345 to 0912.
    QApplication::clipboard()->setText(QStringLiteral("٣٤ ab-۵"));
    page->teSMSNumber->paste();  // what the context menu's paste does
    EXPECT_EQ(page->teSMSNumber->text(), "0912345");
    QApplication::clipboard()->setText(QStringLiteral("+۹۸ ۹۱۲"));
    // With everything selected, the paste replaces the whole text: "+" plus 98912.
    page->teSMSNumber->selectAll();
    page->teSMSNumber->paste();
    EXPECT_EQ(page->teSMSNumber->text(), "+98912");
    QTest::keyClick(page->teSMSNumber, Qt::Key_Return);
    // The first Enter moves to Send; the second presses it, giving one request.
    QTest::keyClick(page->BitBtn2, Qt::Key_Return);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].number, "+98912");

    page->selectMode(SendMode::Range);
    // Digits set directly, not typed, are converted as well; the request reads 100.
    page->Edit2->setText(QStringLiteral("۱۰۰"));  // set, not typed
    page->Edit3->setFocus();
    type(page->Edit3, QStringLiteral("۱۰۲"));
    EXPECT_EQ(page->Edit3->text(), "102");
    requests.clear();
    page->BitBtn2->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rangeStart, 100);
    EXPECT_EQ(requests[0].rangeEnd, 102);
}

TEST_F(Sending, EnterPressesTheFocusedButtonAndCtrlASelectsTheNumber)
{
    page->teSMSNumber->setFocus();
    QTest::keyClicks(page->teSMSNumber, "0912");
    page->teSMSNumber->deselect();
    // Ctrl+A selects the whole number; in the end box it selects "15" and leaves the text
    // unchanged.
    QTest::keyClick(page->teSMSNumber, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(page->teSMSNumber->selectedText(), "0912");
    page->Edit3->setText("15");
    page->Edit3->setFocus();
    page->Edit3->deselect();
    QTest::keyClick(page->Edit3, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(page->Edit3->selectedText(), "15");
    EXPECT_EQ(page->Edit3->text(), "15");

    // Enter moves from the number box to Send; the next Enter presses it.
    page->teSMSNumber->setFocus();
    QTest::keyClick(page->teSMSNumber, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), page->BitBtn2);
    // Enter on the focused Send button presses it, sending the number box's "0912".
    QTest::keyClick(page->BitBtn2, Qt::Key_Return);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].number, "0912");
    page->BitBtn1->setFocus();
    // Keypad Enter on the clear button clears the boxes; the request count stays at one.
    QTest::keyClick(page->BitBtn1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(page->teSMSNumber->text().isEmpty());
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(Sending, ReplyAndResendChooseTheirModeAndTarget)
{
    g.create(fa("دوستان"));
    // The query is refreshed so the lookup sees the new group.
    g.store().ADOQuery1()->refresh();
    page->selectMode(SendMode::AllGroups);
    // Sending to a number switches the page to Number mode even from AllGroups.
    page->sendToNumber("+989121234567");
    EXPECT_EQ(page->mode(), SendMode::Number);
    EXPECT_EQ(page->teSMSNumber->text(), "+989121234567");

    // An unknown group is refused with false and leaves the mode as it was.
    EXPECT_FALSE(page->sendToGroup(fa("ناموجود")));
    EXPECT_EQ(page->mode(), SendMode::Number);
    ASSERT_TRUE(page->sendToGroup(fa("دوستان")));
    EXPECT_EQ(page->mode(), SendMode::Group);
    EXPECT_EQ(contacts::pickedGroup(page->DBLookupComboBox1), fa("دوستان"));
}

TEST_F(Sending, SendHandsOnTheRequestAsThePageStands)
{
    g.create(fa("دوستان"));
    g.create("Team");
    g.store().ADOQuery1()->refresh();

    // Defaults, number mode, empty editor: the editor gets a single space.
    page->teSMSNumber->setText("09121234567");
    // The send uses the SetUp defaults: error control on with tolerance 8, no report, and the
    // settings boxes' values.
    page->BitBtn2->click();
    ASSERT_EQ(requests.size(), 1u);
    SendRequest r = requests.back();
    EXPECT_EQ(r.mode, SendMode::Number);
    EXPECT_EQ(r.number, "09121234567");
    // An empty editor is replaced by a single space, both in the request and in the editor.
    EXPECT_EQ(r.text, " ");
    EXPECT_EQ(page->messageText(), " ");
    EXPECT_FALSE(r.dateFilter.enabled);
    EXPECT_TRUE(r.errorControl.enabled);
    EXPECT_EQ(r.errorControl.tolerance, 8);
    EXPECT_FALSE(r.control.requestReport);
    EXPECT_EQ(r.control.sendInterval, "1");
    EXPECT_EQ(r.control.sendRetryTimes, "1");
    EXPECT_EQ(r.control.sendTimeout, "28");
    EXPECT_EQ(r.control.validityIndex, 5);

    // Group mode with the options changed; settings boxes go as typed.
    page->setMessageText(fa("سلام **\nخوش آمدید"));
    page->selectMode(SendMode::Group);
    page->DBLookupComboBox1->setCurrentIndex(g.store().ADOQuery1()->rowOfName(fa("دوستان")));
    // This click turns error control off; the slider value still travels as the tolerance.
    page->CheckBox7->click();
    page->TrackBar1->setValue(20);
    page->cbRequestReport->setChecked(true);
    // The settings page's boxes reach the request through the send settings, as typed.
    varkul::sending::ControlSettings typed = main.sendSettings->control();
    // The request carries the settings as typed; an interval of "x" is not checked at this stage.
    typed.sendInterval = "x";
    typed.validityIndex = 2;
    main.sendSettings->setControl(typed);
    page->BitBtn2->click();
    ASSERT_EQ(requests.size(), 2u);
    r = requests.back();
    EXPECT_EQ(r.mode, SendMode::Group);
    EXPECT_EQ(r.groupName, fa("دوستان"));
    // The newline in the editor reaches the request as CR LF.
    EXPECT_EQ(r.text, fa("سلام **\r\nخوش آمدید"));
    EXPECT_FALSE(r.errorControl.enabled);
    EXPECT_EQ(r.errorControl.tolerance, 20);
    EXPECT_TRUE(r.control.requestReport);
    EXPECT_EQ(r.control.sendInterval, "x");
    EXPECT_EQ(r.control.validityIndex, 2);

    // No group shown: the name is empty (the engine refuses it).
    page->DBLookupComboBox1->setCurrentIndex(-1);
    page->BitBtn2->click();
    EXPECT_TRUE(requests.back().groupName.isEmpty());

    page->selectMode(SendMode::AllGroups);
    page->BitBtn2->click();
    EXPECT_EQ(requests.back().mode, SendMode::AllGroups);
}

TEST_F(Sending, RangeBoundsAreCheckedBeforeTheRequest)
{
    page->selectMode(SendMode::Range);
    struct Case {
        const char* start;
        const char* end;
        QString message;  // empty: handed on
        qint64 s, e;
    };
    // Leading zeros and a leading "+" parse; the largest 64-bit value parses; twenty nines
    // overflow and count as not a number, as does "1+2". A missing bound gives its own message,
    // and a reversed range is handed on.
    const Case cases[] = {
        {"", "5", kRangeMissing, 0, 0},
        {"5", "", kRangeMissing, 0, 0},
        {"100", "102", QString(), 100, 102},
        {"0100", "+0102", QString(), 100, 102},
        {"9223372036854775806", "9223372036854775807", QString(), 9223372036854775806LL, 9223372036854775807LL},
        {"1", "99999999999999999999", kRangeNotNumber, 0, 0},
        {"1+2", "3", kRangeNotNumber, 0, 0},
        {"102", "100", QString(), 102, 100},  // reversed: the engine's own message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + ".." + c.end);
        page->Edit2->setText(QString::fromLatin1(c.start));
        page->Edit3->setText(QString::fromLatin1(c.end));
        requests.clear();
        boxes.clear();
        page->BitBtn2->click();
        // An empty expected message means the request went out with the parsed bounds and no box.
        if (c.message.isEmpty()) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests.back().mode, SendMode::Range);
            EXPECT_EQ(requests.back().rangeStart, c.s);
            EXPECT_EQ(requests.back().rangeEnd, c.e);
            EXPECT_TRUE(boxes.texts().isEmpty());
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(boxes.texts(), QStringList{c.message});
        }
    }
}

TEST_F(Sending, FlashAndReportBoxesAreBoundToTheOptions)
{
    // By default the fourth radio button is checked and flash is off; the options hold the page's
    // own check boxes.
    EXPECT_TRUE(page->RadioButton4->isChecked());
    EXPECT_FALSE(page->cbFlashSMS->isChecked());
    EXPECT_EQ(options->cbFlashSMS, page->cbFlashSMS);
    EXPECT_EQ(options->cbRequestReport, page->cbRequestReport);
    main.KylixSMS->setIsFlashSMS(1);
    // The click handler reads the unchecked box and clears the control's flash flag set just
    // before.
    options->cbFlashSMSClick();
    EXPECT_EQ(main.KylixSMS->IsFlashSMS(), 0);
}

TEST_F(Sending, AResendOfTheUnsentNumbersSwitchesTheDateFilterOff)
{
    g.create("Team");
    // The unsent table and its inclusion make the unsent group appear in the lookup.
    g.store().ensureUnsentTable();
    g.store().ADOQuery1()->setIncludeUnsent(true);
    g.store().ADOQuery1()->refresh();
    page->setMessageText("t");
    page->selectMode(SendMode::Group);
    struct Case {
        QString group;
        bool filterKept;
    };
    // Choosing the unsent group turns the date filter off, in the request and in its check box; an
    // ordinary group keeps it.
    for (const Case& c : {Case{"Team", true}, Case{varkul::store::kUnsentGroupName, false}}) {
        page->CheckBox6->setChecked(true);  // ticked after a confirmed dialog
        page->DBLookupComboBox1->setCurrentIndex(g.store().ADOQuery1()->rowOfName(c.group));
        page->BitBtn2->click();
        EXPECT_EQ(requests.back().dateFilter.enabled, c.filterKept) << c.group.toStdString();
        EXPECT_EQ(page->CheckBox6->isChecked(), c.filterKept) << c.group.toStdString();
    }
}

int main(int argc, char** argv)
{
    // A widget application is needed here, since the page shows real widgets.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);  // as the application: Enter presses the focused button
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
