// The start-up password: the record, the security page and the prompt, through real
// widgets (offscreen) and real files; the last test starts the whole application.
#include "KeyTyping.h"
#include "Pages.h"
#include "Password.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "SecurityPage.h"
#include "PasswordPrompt.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <optional>

using namespace varkul::security;

namespace {

// Reads a whole file; a file that cannot be opened gives an empty array, the same as an empty
// file.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's contents. A failed ASSERT returns only from this helper, so the calling test
// carries on after the failure is recorded.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}


// Answers the prompt once it runs: each entry is typed and confirmed with Enter;
// "<cancel>" types nothing and presses cancel, "<cancel>TEXT" types TEXT first.
// Records whether the box was empty after every check.
struct PromptScript {
    QStringList entries;
    // Holds one value per entry actually handled, so a prompt that closes early leaves this list
    // shorter than entries.
    QList<bool> emptyAfterCheck;
    void start(TForm6& prompt)
    {
        // The zero timer makes the script run once control is back in an event loop, after the
        // code under test has opened the prompt; the prompt must outlive the script.
        QTimer::singleShot(0, &prompt, [this, &prompt] {
            for (const QString& e : entries) {
                // Entries after the prompt has closed are not typed, so each case lists only the
                // entries the prompt will take.
                if (!prompt.isVisible())
                    return;
                if (e.startsWith(QLatin1String("<cancel>"))) {
                    // mid(8) drops the eight-character "<cancel>" marker, leaving any text to type
                    // before the cancel press.
                    varkul::test::type(prompt.Edit1, e.mid(8));
                    prompt.BitBtn2->click();
                } else {
                    varkul::test::type(prompt.Edit1, e);
                    QTest::keyClick(prompt.Edit1, Qt::Key_Return);
                }
                emptyAfterCheck << prompt.Edit1->text().isEmpty();
            }
        });
    }
};

TEST(PasswordRecord, HashedRecordsMatchOnlyTheirPassword)
{
    const QString a = makeRecord(QStringLiteral("1234"));
    const QString b = makeRecord(QStringLiteral("1234"));
    // A made record is longer than kMaxLength; the short records in the cases below, up to 30
    // characters, are taken as clear text.
    ASSERT_GT(a.size(), kMaxLength);
    EXPECT_TRUE(a.startsWith(QLatin1String("$argon2id$"))) << a.toStdString();
    EXPECT_NE(a, b);   // fresh salt each time
    EXPECT_FALSE(a.contains(QLatin1String("1234")));

    // Hashed records match only the exact entry. Clear-text records match after a trailing line
    // break is dropped, but not on a prefix. An empty or blank record matches nothing, not even an
    // empty entry.
    const struct {
        const char* what;
        QString record, entry;
        bool match;
    } cases[] = {
        {"hash, right", a, QStringLiteral("1234"), true},
        {"other hash, right", b, QStringLiteral("1234"), true},
        {"hash, longer", a, QStringLiteral("12345"), false},
        {"hash, empty entry", a, QString(), false},
        {"clear, right", QStringLiteral("5678"), QStringLiteral("5678"), true},
        {"clear with line break", QStringLiteral("5678\r\n"), QStringLiteral("5678"), true},
        {"clear, prefix", QStringLiteral("5678"), QStringLiteral("567"), false},
        {"clear, 30 characters", QString(30, QLatin1Char('9')), QString(30, QLatin1Char('9')), true},
        {"empty record", QString(), QString(), false},
        {"blank record", QStringLiteral("  \r\n"), QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.record, c.entry), c.match) << c.what;
}

// A record whose Argon2 work factors lie beyond libsodium's limits would hang the
// start or take gigabytes: it is a damaged record, never verified.
TEST(PasswordRecord, WorkFactorsBeyondTheSensitiveLimitsAreADamagedRecord)
{
    const QString good = makeRecord(QStringLiteral("1234"));
    const QRegularExpression params(QStringLiteral("m=\\d+,t=\\d+,p=\\d+"));
    ASSERT_TRUE(good.contains(params)) << good.toStdString();
    // Swaps only the m, t and p values and keeps the scheme, salt and digest, so each case differs
    // from the good record in its work factors alone.
    auto with = [&](const QString& p) { return QString(good).replace(params, p); };
    const struct {
        const char* what;
        QString record;
        bool accepted;
    } cases[] = {
        {"as made", good, true},
        {"sensitive limits", with(QStringLiteral("m=1048576,t=4,p=1")), true},
        {"t = 2^32 - 1", with(QStringLiteral("m=65536,t=4294967295,p=1")), false},
        {"one pass over", with(QStringLiteral("m=65536,t=5,p=1")), false},
        {"6 GB of memory", with(QStringLiteral("m=6291456,t=2,p=1")), false},
        {"1 KB over", with(QStringLiteral("m=1048577,t=2,p=1")), false},
        {"no lanes", with(QStringLiteral("m=65536,t=2,p=0")), false},
        {"t = 0", with(QStringLiteral("m=65536,t=0,p=1")), false},
        {"another scheme", QString(good).replace(QStringLiteral("$argon2id$"), QStringLiteral("$scrypt$")), false},
        {"not a hash", QStringLiteral("this record is longer than thirty characters"), false},
        {"digest cut off", good.left(good.lastIndexOf(u'$') + 1), false},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // hashWithinLimits is checked for every case, and only the refused ones go on to the
        // matching and file checks.
        EXPECT_EQ(hashWithinLimits(c.record), c.accepted) << c.what;
        if (c.accepted)
            continue;
        // A refused record must also fail to match. Written to the record file with a CRLF ending,
        // it must make readRecord return nothing and report damagedText for that path.
        EXPECT_FALSE(matches(c.record, QStringLiteral("1234"))) << c.what;
        writeBytes(recordPath(dir.path()), c.record.toUtf8() + "\r\n");
        QString error;
        EXPECT_EQ(readRecord(dir.path(), &error), std::nullopt) << c.what;
        EXPECT_EQ(error, damagedText(recordPath(dir.path()))) << c.what;
    }
    // After all the refusals, the unchanged good record still matches its password.
    EXPECT_TRUE(matches(good, QStringLiteral("1234")));
}

// Each test gets a fresh temporary folder and a BoxRecorder; its texts() lists the boxes the code
// showed, and setAnswer picks their reply.
class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString record() const { return dir.filePath(kRecordFile); }

    QTemporaryDir dir;
    varkul::ui::BoxRecorder boxes;
};

TEST_F(SecurityTest, PageSetsAndRemovesTheRecord)
{
    SecurityPage page(dir.path());
    page.show();
    const struct {
        const char* what;
        QString first, second;
        QString message;
        bool written;
    } cases[] = {
        {"both empty", {}, {}, kEnterBoth, false},
        {"second empty", QStringLiteral("12"), {}, kEnterBoth, false},
        {"different", QStringLiteral("12"), QStringLiteral("13"), kMismatch, false},
        {"same digits", QStringLiteral("0912345"), QStringLiteral("0912345"), kDone, true},
    };
    // Each case starts with no record file and no recorded boxes, so its message and the file's
    // presence come from this press alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QFile::remove(record());
        page.Edit69->setText(c.first);
        page.Edit70->setText(c.second);
        page.BitBtn14->click();
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        // Both boxes are emptied after every press, including presses where the password is
        // refused.
        EXPECT_TRUE(page.Edit69->text().isEmpty());
        EXPECT_TRUE(page.Edit70->text().isEmpty());
        EXPECT_EQ(QFile::exists(record()), c.written);
    }
    // The record on disk holds no clear text, yet readRecord and matches still accept the
    // password.
    const QByteArray stored = bytes(record());
    EXPECT_FALSE(stored.contains("0912345"));
    const std::optional<QString> text = readRecord(dir.path());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(matches(*text, QStringLiteral("0912345")));

    // Remove, also when nothing is there.
    for (int i = 0; i < 2; ++i) {
        boxes.clear();
        page.BitBtn28->click();
        EXPECT_EQ(boxes.texts(), QStringList{kDone});
        EXPECT_FALSE(QFile::exists(record()));
    }

    // A folder where the record cannot be written.
    SecurityPage nowhere(dir.filePath(QStringLiteral("missing/folder")));
    boxes.clear();
    nowhere.Edit69->setText(QStringLiteral("1"));
    nowhere.Edit70->setText(QStringLiteral("1"));
    nowhere.BitBtn14->click();
    EXPECT_EQ(boxes.texts(), QStringList{kWriteFailed});
    EXPECT_TRUE(nowhere.Edit69->text().isEmpty());
}

TEST_F(SecurityTest, BoxesTakeDigitsOnlyAndEnterMovesOn)
{
    SecurityPage page(dir.path());
    page.show();
    // The page must be the active window for the key clicks to reach the focused box.
    QApplication::setActiveWindow(&page);
    page.Edit69->setFocus();
    // The letter is dropped with one kDigitsOnly box, and the digits on both sides are kept: "1a2"
    // gives "12".
    QTest::keyClicks(page.Edit69, QStringLiteral("1a2"));
    EXPECT_EQ(page.Edit69->text(), QStringLiteral("12"));
    EXPECT_EQ(boxes.texts(), QStringList{kDigitsOnly});
    QTest::keyClick(page.Edit69, Qt::Key_Backspace);
    QTest::keyClicks(page.Edit69, QStringLiteral("4"));
    EXPECT_EQ(page.Edit69->text(), QStringLiteral("14"));
    EXPECT_EQ(page.Edit69->echoMode(), QLineEdit::Password);

    // Return in the first box only moves the focus on and keeps its text.
    QTest::keyClick(page.Edit69, Qt::Key_Return);
    EXPECT_TRUE(page.Edit70->hasFocus());
    EXPECT_EQ(page.Edit69->text(), QStringLiteral("14"));
    QTest::keyClicks(page.Edit70, QStringLiteral("1"));
    // A key event with no key code but a Persian letter as its text is refused, just as a Latin
    // letter is.
    QKeyEvent persian(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ب"));
    QApplication::sendEvent(page.Edit70, &persian);
    varkul::test::type(page.Edit70, QStringLiteral("۴"));  // a Persian keyboard's 4
    // Traced: "1", then a refused letter, then the Persian 4 stored as 4, giving "14" and two
    // kDigitsOnly boxes.
    EXPECT_EQ(page.Edit70->text(), QStringLiteral("14"));
    EXPECT_EQ(boxes.texts(), (QStringList{kDigitsOnly, kDigitsOnly}));
    boxes.clear();
    // Enter in the second box submits both boxes, as BitBtn14 does, and writes a record for "14".
    QTest::keyClick(page.Edit70, Qt::Key_Enter);
    EXPECT_EQ(boxes.texts(), QStringList{kDone});
    EXPECT_TRUE(matches(readRecord(dir.path()).value_or(QString()), QStringLiteral("14")));
}

// A real Argon2id record at libsodium's lowest cost, so the many checks below stay quick
// (the program's own records use the interactive cost; matches() reads it from the record).
QString quickRecord(const char* password)
{
    // crypto_pwhash_str writes a NUL-terminated ASCII string into a buffer of
    // crypto_pwhash_STRBYTES and returns 0 on success.
    char out[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str(out, password, std::strlen(password), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN), 0);
    return QString::fromLatin1(out);
}

TEST_F(SecurityTest, PromptGivesFourTriesAndWipesItsEntry)
{
    const QString hashed = quickRecord("2468");
    // Each wrong entry brings a kWrongPassword box; the fourth wrong one adds kClosing and refuses
    // the start. Cancel refuses unless the entry already typed is right, and Persian or
    // Arabic-Indic digits count as the same digits.
    const struct {
        const char* what;
        QString record;          // empty: no record file
        QStringList entries;
        bool accepted;
        QStringList messages;
    } cases[] = {
        {"no record", {}, {}, true, {}},
        {"right at once", hashed, {QStringLiteral("2468")}, true, {}},
        {"three wrong, then right", hashed,
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("24680"), QStringLiteral("2468")}, true,
         {kWrongPassword, kWrongPassword, kWrongPassword}},
        {"four wrong", hashed, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
         false, {kWrongPassword, kWrongPassword, kWrongPassword, kWrongPassword, kClosing}},
        {"cancel", hashed, {QStringLiteral("<cancel>")}, false, {}},
        {"cancel with the right entry", hashed, {QStringLiteral("<cancel>2468")}, true, {}},
        {"clear-text record", QStringLiteral("1357\r\n"), {QStringLiteral("1357")}, true, {}},
        {"Persian digits", hashed, {QStringLiteral("۲۴۶۸")}, true, {}},
        {"Arabic-Indic digits", hashed, {QStringLiteral("٢٤٦٨")}, true, {}},
        {"Persian digits, wrong then right", hashed, {QStringLiteral("۲۴۶۹"), QStringLiteral("۲۴۶۸")}, true, {kWrongPassword}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record file is removed first, so the "no record" case really has none; without a
        // record the start is accepted with no entries typed.
        QFile::remove(record());
        if (!c.record.isEmpty())
            writeBytes(record(), c.record.toUtf8());
        boxes.clear();
        // A fresh prompt for each case, so no tries or typed text carry over between cases.
        TForm6 prompt;
        PromptScript script{c.entries, {}};
        script.start(prompt);
        // startupPasswordAccepted runs the prompt itself, and the queued script types into it
        // while it waits.
        EXPECT_EQ(startupPasswordAccepted(prompt, dir.path()), c.accepted);
        EXPECT_EQ(boxes.texts(), c.messages);
        // The box must be empty after every check, right or wrong, and after the prompt has
        // closed.
        EXPECT_EQ(script.emptyAfterCheck, QList<bool>(c.entries.size(), true));
        EXPECT_TRUE(prompt.Edit1->text().isEmpty());
        EXPECT_FALSE(prompt.isVisible());
    }
}

TEST_F(SecurityTest, ASetPasswordIsAskedAtTheNextStart)
{
    // The application takes the temporary folder as its program folder; it is reset at the end so
    // later tests start without one.
    varkul::setProgramFolder(dir.path());
    QString error;
    // The databases must exist for the main window to be built.
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
    {
        AppWindows windows;
        auto* page = qobject_cast<SecurityPage*>(windows.main()->page(varkul::ui::PageId::Security));
        ASSERT_NE(page, nullptr);
        page->Edit69->setText(QStringLiteral("4321"));
        page->Edit70->setText(QStringLiteral("4321"));
        page->BitBtn14->click();
    }
    for (bool right : {false, true}) {
        SCOPED_TRACE(right);
        AppWindows windows;
        TFormMain* m = windows.main();
        // The splash timer is cut to 10 ms so the splash closes quickly.
        m->windows.Form3->Timer1->setInterval(10);
        auto* prompt = qobject_cast<TForm6*>(m->windows.Form6);
        ASSERT_NE(prompt, nullptr);
        // A wrong start uses four wrong entries, the number of tries the prompt gives.
        PromptScript script{right ? QStringList{QStringLiteral("4321")} : QStringList(4, QStringLiteral("0000")), {}};
        QSignalSpy finished(m, &TFormMain::finished);
        // The prompt comes after the splash: start the script when it shows.
        QObject::connect(m->windows.Form3, &QDialog::finished, prompt, [&] { script.start(*prompt); });
        m->show();
        m->FormShow();
        // A wrong password ends the program and emits finished once; a right one does neither.
        EXPECT_EQ(m->ended(), !right);
        EXPECT_EQ(finished.count(), right ? 0 : 1);
    }
    varkul::setProgramFolder(QString());
}

TEST_F(SecurityTest, ADamagedOrHostileRecordRefusesTheStartWithItsReason)
{
    varkul::setProgramFolder(dir.path());
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
    // This record uses the same t value as the refused case in the work-factor test, here inside a
    // full record.
    const QString absurd = QStringLiteral("$argon2id$v=19$m=65536,t=4294967295,p=1$c2FsdHNhbHRzYWx0$"
                                          "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0");
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        QString message;
    } cases[] = {
        {"absurd work factors", [&](const QString& p) { writeBytes(p, absurd.toLatin1()); }, damagedText(record())},
        {"a link to /dev/zero", [](const QString& p) { QFile::link(QStringLiteral("/dev/zero"), p); },
         QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد").arg(record())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(record());
        c.make(record());
        boxes.clear();
        AppWindows windows;
        TFormMain* m = windows.main();
        m->windows.Form3->Timer1->setInterval(10);
        m->show();
        m->FormShow();
        // Either record ends the start, and the recorded boxes must include its reason.
        EXPECT_TRUE(m->ended());
        EXPECT_TRUE(boxes.texts().contains(c.message)) << boxes.texts().join(u'|').toStdString();
    }
    QFile::remove(record());
    varkul::setProgramFolder(QString());
}

// The wrong-password box is a real box over the prompt: the prompt is its parent,
// and it opens centred on the prompt, not at a corner of the screen.
TEST(PasswordPromptBox, TheWrongPasswordBoxOpensOverThePrompt)
{
    QTemporaryDir dir;
    // A clear-text record, so no hashing slows the check.
    writeBytes(recordPath(dir.path()), "2468");
    TForm6 prompt;
    QWidget* parent = nullptr;
    bool placed = false;  // placed by the program, not left to the window manager
    QString text;
    QRect box, over;
    // The steps run in this order: type "1", queue a check 50 ms later, then press Return. The
    // wrong-password box opens modally, and the queued check runs inside it. It notes the box's
    // parent, placement, text and geometry, closes the box, then queues a cancel press that ends
    // the prompt.
    QTimer::singleShot(0, &prompt, [&] {
        varkul::test::type(prompt.Edit1, QStringLiteral("1"));
        QTimer::singleShot(50, &prompt, [&] {
            if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                parent = shown->parentWidget();
                placed = shown->testAttribute(Qt::WA_Moved);
                text = shown->text();
                box = shown->frameGeometry();
                over = prompt.frameGeometry();
                shown->accept();
            }
            QTimer::singleShot(0, &prompt, [&] { prompt.BitBtn2->click(); });
        });
        QTest::keyClick(prompt.Edit1, Qt::Key_Return);
    });
    EXPECT_FALSE(startupPasswordAccepted(prompt, dir.path()));
    EXPECT_EQ(parent, &prompt);
    EXPECT_EQ(text, kWrongPassword);
    EXPECT_TRUE(placed);
    // The two frame centres may differ by at most 8 pixels, counted as x plus y.
    EXPECT_LE((box.center() - over.center()).manhattanLength(), 8)
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " over " << over.x() << ","
        << over.y() << " " << over.width() << "x" << over.height();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // libsodium must be initialised before any hashing; if that fails, the run ends with 1 before
    // any test starts.
    if (sodium_init() < 0)
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
