// The main window through its real widgets, offscreen, over real SQLite files
// in a private program folder.
#include "ConnectionPage.h"
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "MailboxPages.h"
#include "ModemBank.h"
#include "ModemsPage.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "SendJournal.h"
#include "SolarHijri.h"
#include "Startup.h"
#include "Store.h"
#include "MainWindow.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/SplashWindow.h"
#include "ui/WaitBox.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>


using varkul::TextFile;
using varkul::ui::PageId;

namespace {

const QString kConnectionFailed = QStringLiteral("سیستم در اتصال با بانک اطلاعات دچار مشکل گردید");

// The exact text the box recorder must hold when a database cannot be opened; tests compare it
// whole, so it has to match the program's message character for character.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Raw bytes with no encoding step, so tests can plant files that TextFile::write would not
    // produce: empty database files, unmarked Windows-1256 text, or odd line ends. An ASSERT here
    // only returns from this helper, not from the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString readText(const QString& path)
{
    QString text;
    // Reads through TextFile so the same decoding and line-end handling as the program applies; a
    // failed read is a non-fatal failure naming the path, and the text is still returned so the
    // caller's comparison also reports.
    EXPECT_EQ(TextFile::read(path, text), TextFile::Status::Ok) << path.toStdString();
    return text;
}

// The delivery-report list: the box "Memo1" of the delivery-report dialog.
QPlainTextEdit* reportBox(TFormMain* m)
{
    // findChild gives null when no child has that object name, so tests that use the box check it
    // for null first.
    return m->windows.Form8->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
}

// Each test gets a fresh temporary folder as the program folder and a BoxRecorder whose recorded
// texts and kinds stand for the message boxes the program showed; windows owns every window made
// by start().
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder keeps a trailing slash because file() appends names straight onto it; it is
        // set before any window exists so creation finds its files there.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        varkul::setProgramFolder(folder);
    }

    void TearDown() override
    {
        // Windows are destroyed while the program folder is still set, and only then is the folder
        // cleared for the next test.
        windows.reset();
        varkul::setProgramFolder(QString());
    }

    void makeDatabases()
    {
        QString error;
        // Builds the database files from the schema named by VARKUL_SCHEMA_FILE into the test
        // folder; tests that skip this call run with no database files at all.
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
            << error.toStdString();
    }

    // Creates all windows as the program entry does; the splash stays 10 ms.
    TFormMain* start()
    {
        // Building AppWindows creates every window as the program entry does, and the main window
        // opens its databases at this point.
        windows = std::make_unique<AppWindows>();
        // Form3 is the splash; shortening its Timer1 to 10 ms keeps the first showing from waiting
        // on the real splash time.
        windows->main()->windows.Form3->Timer1->setInterval(10);
        return windows->main();
    }

    // A main window that is fully shown, as after its first showing.
    TFormMain* startShown()
    {
        TFormMain* m = start();
        m->show();
        // FormShow runs the first-show steps; Timer5 is then ticked by hand until it stops instead
        // of waiting on the event loop, so the fade-in finishes at full opacity before the test
        // goes on.
        m->FormShow();
        while (m->Timer5->isActive())
            m->Timer5Timer();
        EXPECT_EQ(m->alphaBlendValue(), 255);
        return m;
    }

    // Joins a name onto the program folder, e.g. "cnn.vkl" becomes "<temp>/cnn.vkl".
    QString file(const char* name) const { return folder + QString::fromUtf8(name); }

    // Removed with its contents when the fixture is destroyed, after the windows are gone.
    QTemporaryDir dir;
    QString folder;
    varkul::ui::BoxRecorder boxes;
    std::unique_ptr<AppWindows> windows;
};

// ---------------------------------------------------------------------------
// Creation

TEST_F(MainWindowTest, CreationOpensTheDatabasesInTheProgramFolderAndEnsuresTheUnsentTable)
{
    makeDatabases();
    TFormMain* m = start();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(m->programFolder, folder);
    // Creation makes the program folder the process's current folder; canonicalPath resolves links
    // in the temporary path so both sides compare as the same folder.
    EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), QDir(folder).canonicalPath() + QLatin1Char('/'));
    EXPECT_TRUE(m->store->groupsOpen());
    EXPECT_TRUE(m->store->messagesOpen());
    // The unsent table "nosend" is checked for existence after creation.
    EXPECT_TRUE(m->store->tableExists(QStringLiteral("nosend")));
    EXPECT_TRUE(m->firstShow);
    EXPECT_FALSE(m->webVisited);
    // Opacity starts at 5, the low end of the fade-in that FormShow begins.
    EXPECT_EQ(m->alphaBlendValue(), 5);
    EXPECT_EQ(m->size(), QSize(924, 613));
    // After creation only Timer3 and Timer4 run; every other timer waits for showing or closing.
    for (QTimer* t : {m->Timer1, m->Timer5, m->Timer6, m->Timer7, m->Timer8, m->Timer9, m->Timer10})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
    EXPECT_TRUE(m->Timer3->isActive());
    EXPECT_TRUE(m->Timer4->isActive());

    // Windows exist in the program entry's order.
    const varkul::ui::Windows& f = m->windows;
    // section(':', -1) drops any namespace, e.g. "ns::TForm1" becomes "TForm1".
    auto className = [](QWidget* w) { return QString::fromLatin1(w->metaObject()->className()).section(u':', -1); };
    const QList<std::pair<QWidget*, QString>> order = {
        {f.FormUSSD, QStringLiteral("TFormUSSD")}, {f.Form1, QStringLiteral("TForm1")},
        {f.Form2, QStringLiteral("TForm2")},       {static_cast<QWidget*>(f.Form3), QStringLiteral("TForm3")},
        {static_cast<QWidget*>(f.Form4), QStringLiteral("TForm4")},       {f.Form5, QStringLiteral("TForm5")},
        {f.Form6, QStringLiteral("TForm6")},       {f.Form7, QStringLiteral("TForm7")},
        {f.Form8, QStringLiteral("TForm8")},       {f.Form9, QStringLiteral("TForm9")},
    };
    // ASSERT_NE stops at the first missing window so a null is never dereferenced in className.
    for (const auto& [window, name] : order) {
        ASSERT_NE(window, nullptr) << name.toStdString();
        EXPECT_EQ(className(window), name);
    }
}

TEST_F(MainWindowTest, ASendTheLastRunDidNotFinishIsRecoveredAtCreationWithOneNote)
{
    makeDatabases();
    QString gcode;
    {
        // The Store is scoped so its connections close before the main window opens the same
        // files.
        varkul::Store store(dir.path());
        ASSERT_TRUE(store.open());
        varkul::Group g;
        ASSERT_EQ(store.createGroup(QStringLiteral("g"), &g), varkul::Store::CreateGroupResult::Created);
        // Four members; the journal below records that member 1 was sent and member 2's attempt
        // never finished.
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(store.appendMember(g.gcode, varkul::Member{i, {}, {}, QStringLiteral("091200000%1").arg(i), {}, {}}));
        gcode = g.gcode;
        // The journal is written in the program folder, where creation looks for it.
        varkul::sending::SendJournal j(folder);  // the process died during member 2's attempt: 2 to 4 are listed
        ASSERT_TRUE(j.start({"group", false, "گروه g", "t", "1405/09/25", "10:30", "g"}));
        // Registers the group with its member count of 4, so replay knows how far the list runs.
        j.group(gcode, "g", {}, {}, 4);
        j.attempting(1);
        j.done(1);
        // No done(2): this is the state a crash during member 2 leaves behind.
        j.attempting(2);
    }
    TFormMain* m = start();
    // 3 numbers are replayed: members 2, 3 and 4, from the unfinished attempt to the end of the
    // group.
    const varkul::sending::ReplayedSend expected{QStringLiteral("گروه g"), QStringLiteral("عدم ارسال"), 3};
    EXPECT_EQ(boxes.texts(), QStringList{varkul::sending::replayedSendText(expected)});
    EXPECT_TRUE(boxes.texts().value(0).contains(QStringLiteral("3 شماره")));
    // After recovery the journal file is gone, so the next start does not replay the same send
    // again.
    EXPECT_FALSE(QFile::exists(file("send.jnl")));
    QSqlQuery q(m->store->ADOConnection1());
    // The replayed numbers are stored as rows of the unsent table: 3 rows, one per unsent member.
    ASSERT_TRUE(q.exec("select count(*) from nosend") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
}

TEST_F(MainWindowTest, MissingDatabaseGivesTheMessageOnceAndTheWindowRunsOn)
{
    // No database files at all: the message, then a usable window.
    TFormMain* m = startShown();
    EXPECT_EQ(boxes.texts(), QStringList{kConnectionFailed});
    // The window does not create a missing database file.
    EXPECT_FALSE(QFile::exists(file("varks.dll")));

    // Each of these nodes opens a page that uses the database; none of them adds a second message.
    for (int icon : {9, 11, 12, 19, 8, 25})
        EXPECT_TRUE(m->clickTreeIcon(icon));
    // The last click, icon 25, leaves the unsent-numbers page current.
    EXPECT_EQ(m->currentPage(), PageId::UnsentNumbers);
    EXPECT_EQ(boxes.texts(), QStringList{kConnectionFailed});

    m->close();
    // Closing starts the Timer6 fade-out, ticked by hand here until the window ends.
    while (m->Timer6->isActive())
        m->Timer6Timer();
    EXPECT_TRUE(m->ended());
}

TEST_F(MainWindowTest, DatabaseWithoutItsTablesIsAConnectionFailureLikeAMissingOne)
{
    // An empty file, or one SQLite opens but that lacks the tables: the message once,
    // and the file is left as it was (no `nosend`, no `groups` row written into it).
    const struct {
        const char* what;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"empty varks.dll", "varks.dll", {}},
        {"empty sere.dll", "sere.dll", {}},
    };
    // Each case rebuilds both databases, then replaces one file with the given bytes, so exactly
    // one database is bad.
    for (const auto& c : cases) {
        makeDatabases();
        const QString path = file(c.file);
        ASSERT_TRUE(QFile::remove(path));
        writeBytes(path, c.bytes);
        // Cleared so only this case's messages are counted.
        boxes.clear();
        TFormMain* m = start();
        EXPECT_EQ(boxes.texts(), QStringList{kConnectionFailed}) << c.what;
        // An unchanged size shows nothing was written into the bad file.
        EXPECT_EQ(QFile(path).size(), c.bytes.size()) << c.what;
        // varks.dll holds the groups database and sere.dll the messages one; the bad one must not
        // be open.
        EXPECT_FALSE(QString::fromLatin1(c.file) == QLatin1String("varks.dll") ? m->store->groupsOpen()
                                                                                : m->store->messagesOpen())
            << c.what;
        // Releases the windows and their connections before the next case rewrites the files.
        windows.reset();
    }
}

// ---------------------------------------------------------------------------
// First showing

TEST_F(MainWindowTest, FirstShowingRunsItsStepsOnceAndFadesIn)
{
    makeDatabases();
    TFormMain* m = start();
    QStringList order;
    // The hooks record their calls, so the test sees order and count without real modems or a
    // password dialog.
    m->pushModemOptions = [&] { order << QStringLiteral("options"); };
    m->checkStartupPassword = [&] {
        // Records whether the splash is still visible when the password is asked; the expected
        // plain "password" means the splash has closed first.
        order << (m->windows.Form3->isVisible() ? QStringLiteral("password-during-splash")
                                                         : QStringLiteral("password"));
        return true;
    };
    QSignalSpy splashDone(m->windows.Form3, &QDialog::finished);
    // Set beforehand so the switch to the home page during the first showing is visible.
    m->setCurrentPage(PageId::Backup);
    m->show();
    m->FormShow();

    EXPECT_EQ(order, (QStringList{QStringLiteral("options"), QStringLiteral("password")}));
    // The splash finishes exactly once.
    EXPECT_EQ(splashDone.count(), 1);
    EXPECT_FALSE(m->firstShow);
    EXPECT_EQ(m->currentPage(), PageId::Home);
    EXPECT_TRUE(m->Timer5->isActive());
    EXPECT_TRUE(m->Timer4->isActive());
    // The three date boxes come from tarikh(), the solar date of today, and the clock box shows
    // hours and minutes.
    const varkul::SolarDate today = varkul::tarikh();
    EXPECT_EQ(m->e1->text(), today.e1());
    EXPECT_EQ(m->e2->text(), today.e2());
    EXPECT_EQ(m->e3->text(), today.e3());
    EXPECT_EQ(m->es->text(), QTime::currentTime().toString(QStringLiteral("hh:mm")));
    EXPECT_FALSE(m->Label60->text().isEmpty());

    // Fade-in: from 5 to 255 in exactly 50 ticks, the next tick stops the timer.
    int ticks = 0;
    // The 1000-tick cap ends the loop if opacity never reaches 255.
    while (m->alphaBlendValue() < 255 && ticks < 1000) {
        m->Timer5Timer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 50);
    // Reaching 255 does not stop the timer; the following tick does.
    EXPECT_TRUE(m->Timer5->isActive());
    m->Timer5Timer();
    EXPECT_FALSE(m->Timer5->isActive());

    // Shown again (after a send): no splash, no password, no fade-in.
    m->hide();
    m->show();
    // Lets the hide and show events be handled before FormShow runs again with firstShow already
    // false.
    QCoreApplication::processEvents();
    m->FormShow();
    EXPECT_EQ(order.size(), 2);
    EXPECT_EQ(splashDone.count(), 1);
    EXPECT_FALSE(m->Timer5->isActive());
}

TEST_F(MainWindowTest, WrongPasswordEndsTheApplicationBeforeTheWindowAppears)
{
    makeDatabases();
    TFormMain* m = start();
    // A refused password.
    m->checkStartupPassword = [] { return false; };
    QSignalSpy finished(m, &TFormMain::finished);
    m->setCurrentPage(PageId::Backup);
    m->show();
    m->FormShow();
    // finished is emitted once and ended() is true, even though the window never closed normally.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(m->ended());
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(m->Timer5->isActive());
    // The databases are closed when the password is refused.
    EXPECT_FALSE(m->store->groupsOpen());
    // The page stays Backup because the switch to Home comes after the password step.
    EXPECT_EQ(m->currentPage(), PageId::Backup);
}

// ---------------------------------------------------------------------------
// Navigation

TEST_F(MainWindowTest, TreeHasTheNodesTextsAndIconsInOrder)
{
    TFormMain* m = start();
    // Pairs of icon index and node text, in the tree's depth-first order; the icon index is stored
    // in each node's Qt::UserRole + 1 data.
    const QList<std::pair<int, const char*>> expected = {
        {8, "سیستم ارسال"},       {9, "اتصال به سخت افزار"},  {1, "ارسال پیام"},
        {15, "شارژ سیم کارت"},    {26, "مودم های دیگر"},      {27, "فهرست مسدود"},
        {28, "ارسال زمان بندی شده"},
        {6, "جعبه پیامها"},         {11, "پیامهای ارسال شده"},
        {25, "پیامهای ارسال نشده"}, {12, "پیامهای دریافت شده"}, {21, "پیامهای داخل تلفن همراه"},
        {4, "اطلاعات گروه ها"},   {19, "تعریف گروه ها"},      {0, "ویرایش گروه ها"},
        {17, "بانک اطلاعات"},     {7, "پشتیبانی اطلاعات"},    {5, "تنظیمات"},
        {14, "تنظیمات برنامه"},   {23, "تنظیمات امنیتی"},     {18, "راهنمای برنامه"},
        {20, "نیازهای برنامه"},   {24, "به روز رسانی"},       {22, "تماس با شرکت"},
        {10, "در باره  برنامه"},
    };
    QList<std::pair<int, QString>> actual;
    QStringList parents;
    // The iterator visits every node, collapsed children included, parents before their children.
    for (QTreeWidgetItemIterator it(m->TreeView1); *it; ++it) {
        actual.append({(*it)->data(0, Qt::UserRole + 1).toInt(), (*it)->text(0)});
        // Top-level nodes have no parent; 6 of them are expected.
        if (!(*it)->parent())
            parents << (*it)->text(0);
        EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << i;
        EXPECT_EQ(actual[i].second, QString::fromUtf8(expected[i].second)) << i;
    }
    EXPECT_EQ(parents.size(), 6);
    EXPECT_EQ(m->TreeView1->iconSize(), QSize(50, 50));
    EXPECT_EQ(m->TreeView1->indentation(), 53);
    // The page stack holds 19 pages.
    EXPECT_EQ(m->PageControl1->count(), 19);
}

TEST_F(MainWindowTest, TheModemListLoadsAtStartAndItsModemsEventsAreHandled)
{
    makeDatabases();
    ASSERT_EQ(varkul::TextFile::write(file("modems.txt"),
                                      "Varkul modems 1\nCOM3, 9600\t1\t1\t6\t200\t\nCOM4, 9600\tx\t1\t0\t0\n"),
              varkul::TextFile::Status::Ok);
    TFormMain* m = start();
    // Only the valid listed modem enters the bank: 1.
    ASSERT_EQ(m->bank->count(), 1);
    auto* page = qobject_cast<varkul::modem::ModemsPage*>(m->page(PageId::Modems));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->modemTable->rowCount(), 2);  // the first modem, then the listed one
    // The rejected entry is the file's third line (header, COM3, COM4), and the note names that
    // line.
    EXPECT_TRUE(page->noteLabel->text().contains(QStringLiteral("سطر 3"))) << page->noteLabel->text().toStdString();
    // The listed modem's events have the first modem's handlers.
    emit m->bank->control(0)->OnNewCall(QStringLiteral("+989121112233"), 1);
    EXPECT_TRUE(m->callLabel->text().contains(QStringLiteral("+989121112233"))) << m->callLabel->text().toStdString();
}

TEST_F(MainWindowTest, TreeNodesShowTheirPagesAndParentsKeepThePage)
{
    makeDatabases();
    TFormMain* m = startShown();
    int updateLinks = 0, contact = 0, about = 0;
    // The web, update and about-animation steps are replaced by counters so no browser or dialog
    // opens.
    m->showUpdateLinks = [&] { ++updateLinks; };
    m->navigateContactPage = [&] { ++contact; };
    m->startAboutAnimation = [&] { ++about; };

    const QList<std::pair<int, PageId>> pages = {
        {9, PageId::Connection},      {26, PageId::Modems},          {1, PageId::Sending},          {15, PageId::SimCredit},
        {11, PageId::SentMessages},   {25, PageId::UnsentNumbers},   {12, PageId::ReceivedMessages},
        {21, PageId::PhoneMemory},    {19, PageId::DefineGroups},    {0, PageId::EditGroups},
        {7, PageId::Backup},          {14, PageId::ProgramSettings}, {23, PageId::Security},
        {20, PageId::Requirements},   {22, PageId::Web},             {10, PageId::About},
        {27, PageId::BlockList},
        {28, PageId::ScheduledSends},
    };
    // Home is set before each click so every click is a real page change.
    for (const auto& [icon, page] : pages) {
        m->setCurrentPage(PageId::Home);
        ASSERT_TRUE(m->clickTreeIcon(icon));
        EXPECT_EQ(m->currentPage(), page) << "icon " << icon;
    }
    // The two mailbox grids were opened on their tables.
    auto* sent = qobject_cast<varkul::mailboxes::SentPage*>(m->page(PageId::SentMessages));
    auto* received = qobject_cast<varkul::mailboxes::ReceivedPage*>(m->page(PageId::ReceivedMessages));
    ASSERT_TRUE(sent && received);
    EXPECT_TRUE(sent->model->isOpen());
    EXPECT_EQ(sent->model->table(), QStringLiteral("send"));
    EXPECT_TRUE(received->model->isOpen());
    EXPECT_EQ(received->model->table(), QStringLiteral("reci"));
    // The contact page and the about page each ran their step once.
    EXPECT_EQ(contact, 1);
    EXPECT_EQ(about, 1);

    // Parent nodes, "راهنمای برنامه" among them, and the update links keep the page.
    for (int icon : {8, 6, 4, 17, 5, 18, 24}) {
        m->setCurrentPage(PageId::Security);
        ASSERT_TRUE(m->clickTreeIcon(icon));
        EXPECT_EQ(m->currentPage(), PageId::Security) << "icon " << icon;
    }
    // Only icon 24 opened the update links.
    EXPECT_EQ(updateLinks, 1);
}

// Reply, resend and "تشکیل گروه جهت ارسال" switch to the sending page: the tree
// highlights it, in its open branch, as a click on its node would.
TEST_F(MainWindowTest, ButtonsThatSwitchThePageHighlightItsNode)
{
    makeDatabases();
    TFormMain* m = startShown();
    varkul::ReceivedRow in;
    in.num = QStringLiteral("+989121234567");
    in.matn = QStringLiteral("سلام");
    // One received, one sent and one unsent row, so openRow(0) and the group button have data to
    // act on.
    ASSERT_TRUE(m->store->appendReceived(in));
    varkul::SentRow out;
    out.num = QStringLiteral("09121234567");
    out.matn = QStringLiteral("سلام");
    ASSERT_TRUE(m->store->appendSent(out));
    ASSERT_TRUE(m->store->appendUnsent(QStringLiteral("علی"), QStringLiteral("رضایی"), QStringLiteral("09120000001")));
    auto* sent = qobject_cast<varkul::mailboxes::SentPage*>(m->page(PageId::SentMessages));
    auto* received = qobject_cast<varkul::mailboxes::ReceivedPage*>(m->page(PageId::ReceivedMessages));
    auto* unsent = qobject_cast<varkul::mailboxes::UnsentPage*>(m->page(PageId::UnsentNumbers));
    ASSERT_TRUE(sent && received && unsent);
    const struct {
        const char* what;
        int icon;
        std::function<void()> press;
    } cases[] = {
        {"reply", 12, [&] { received->openRow(0); received->BitBtn12->click(); }},
        {"resend", 11, [&] { sent->openRow(0); sent->BitBtn4->click(); }},
        {"form a group", 25, [&] { unsent->BitBtn19->click(); }},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure inside this iteration.
        SCOPED_TRACE(c.what);
        // Opening the mailbox page first puts the tree's selection in another branch.
        ASSERT_TRUE(m->clickTreeIcon(c.icon));
        c.press();
        EXPECT_EQ(m->currentPage(), PageId::Sending);
        QTreeWidgetItem* node = m->TreeView1->currentItem();
        ASSERT_NE(node, nullptr);
        // treeNode(1) is the sending node, icon 1.
        EXPECT_EQ(node, m->treeNode(1));
        EXPECT_TRUE(node->isSelected());
        EXPECT_TRUE(node->parent()->isExpanded());
        EXPECT_FALSE(m->treeNode(6)->isExpanded());  // the mailbox branch closed, one branch open at a time
    }
    // The home page has no node: nothing stays highlighted.
    m->setCurrentPage(PageId::Home);
    // With Home current, no node remains selected.
    EXPECT_TRUE(m->TreeView1->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, EnterOnATreeNodeOpensItsPage)
{
    makeDatabases();
    TFormMain* m = startShown();
    m->setCurrentPage(PageId::Home);
    QTreeWidgetItem* phoneMemory = m->treeNode(21);
    ASSERT_TRUE(phoneMemory);
    // The parent is expanded so the node is visible and can be made current.
    m->TreeView1->expandItem(phoneMemory->parent());
    m->TreeView1->setFocus();
    m->TreeView1->setCurrentItem(phoneMemory);
    QTest::keyClick(m->TreeView1, Qt::Key_Return);
    EXPECT_EQ(m->currentPage(), PageId::PhoneMemory);
    // The arrow keys move through the tree without opening; Enter opens.
    QTest::keyClick(m->TreeView1, Qt::Key_Up);
    EXPECT_EQ(m->currentPage(), PageId::PhoneMemory);
    // The keypad Enter also opens the current node: the received-messages page of icon 12.
    QTest::keyClick(m->TreeView1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m->currentPage(), PageId::ReceivedMessages);
}

TEST_F(MainWindowTest, HomeCardsOpenTheirPagesThroughTheTree)
{
    makeDatabases();
    TFormMain* m = startShown();
    const struct {
        const char* card;
        PageId page;
        int treeIcon;
    } cards[] = {
        {"homeCardConnection", PageId::Connection, 9},
        {"homeCardGroups", PageId::DefineGroups, 19},
        {"homeCardMailboxes", PageId::ReceivedMessages, 12},
    };
    for (const auto& c : cards) {
        m->setCurrentPage(PageId::Home);
        // Cards are found by object name under the home page.
        auto* card = m->page(PageId::Home)->findChild<QAbstractButton*>(QString::fromLatin1(c.card));
        ASSERT_NE(card, nullptr) << c.card;
        QTest::mouseClick(card, Qt::LeftButton);
        EXPECT_EQ(m->currentPage(), c.page) << c.card;
        // The card went through the tree: its node is now current, as a click on that node would
        // leave it.
        ASSERT_NE(m->TreeView1->currentItem(), nullptr);
        EXPECT_EQ(m->TreeView1->currentItem(), m->treeNode(c.treeIcon)) << c.card;
    }
    // The tree entry's step ran: the received grid is open on its table.
    auto* received = qobject_cast<varkul::mailboxes::ReceivedPage*>(m->page(PageId::ReceivedMessages));
    ASSERT_NE(received, nullptr);
    // The received grid being open shows the tree entry's own step ran, not just a page switch.
    EXPECT_TRUE(received->model->isOpen());
}

TEST_F(MainWindowTest, TreeClickStopsTheAboutTimersAndTheBrowserOnceTheWebPageWasShown)
{
    TFormMain* m = startShown();
    int stops = 0;
    m->stopBrowser = [&] { ++stops; };
    // Timer8, Timer9 and Timer10 are started by hand.
    m->Timer8->start();
    m->Timer9->start();
    m->Timer10->start();
    m->clickTreeIcon(14);
    EXPECT_FALSE(m->Timer8->isActive() || m->Timer9->isActive() || m->Timer10->isActive());
    // The browser is not stopped while the web page has never been shown.
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(m->webVisited);

    m->clickTreeIcon(22);
    EXPECT_TRUE(m->webVisited);
    // The browser check comes before the page change, so this click stops nothing yet.
    EXPECT_EQ(stops, 0);  // the flag is set by this click's page change
    m->clickTreeIcon(14);
    m->clickTreeIcon(5);
    // Every later tree click stops the browser: two clicks, two stops.
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(m->webVisited);

    // No node selected: the timers still stop, nothing else happens.
    m->TreeView1->setCurrentItem(nullptr);
    m->TreeView1->clearSelection();
    m->setCurrentPage(PageId::Backup);
    m->Timer10->start();
    m->TreeView1Click();
    EXPECT_FALSE(m->Timer10->isActive());
    // The timers and the browser still stop, 3 stops in all, and the page stays Backup.
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(m->currentPage(), PageId::Backup);
}

TEST_F(MainWindowTest, SimCreditEntryPutsTheFocusIntoTheNumberBox)
{
    TFormMain* m = startShown();
    m->activateWindow();
    // Focus only registers in an active window, so the window is made active before the click.
    QApplication::setActiveWindow(m);
    m->teCallNumber->show();
    m->clickTreeIcon(15);
    // Lets a focus change queued by the page switch take place.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m->teCallNumber->hasFocus());
}

TEST_F(MainWindowTest, TreeTextTurnsBlueUnderTheMouse)
{
    TFormMain* m = start();
    // Entering turns the tree text blue; leaving restores black.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m->TreeView1, &enter);
    EXPECT_EQ(m->TreeView1->palette().color(QPalette::Text), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m->TreeView1, &leave);
    EXPECT_EQ(m->TreeView1->palette().color(QPalette::Text), QColor(Qt::black));
}

TEST_F(MainWindowTest, KeysAreSwallowedWhileThePageStackHasTheFocus)
{
    TFormMain* m = startShown();
    m->clickTreeIcon(23);
    QApplication::setActiveWindow(m);
    m->PageControl1->setFocus();
    // Ctrl+Tab, arrows and Ctrl+PageDown can move between tabs of a page stack; each one is
    // accepted here and the page stays Security.
    for (auto [key, mods] : {std::pair{Qt::Key_Tab, Qt::ControlModifier}, {Qt::Key_Right, Qt::NoModifier},
                             {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_PageDown, Qt::ControlModifier}}) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(m->PageControl1, &press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(m->currentPage(), PageId::Security);
    }
}

// ---------------------------------------------------------------------------
// Page-change step

TEST_F(MainWindowTest, ConnectionPageReadsTheLastWorkingParameter)
{
    TFormMain* m = startShown();
    m->teParameter->setText(QStringLiteral("COM1, 9600"));
    m->CheckBox1->setChecked(true);

    // No "cnn.vkl": the boxes stay as they are.
    m->clickTreeIcon(9);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("COM1, 9600"));
    EXPECT_TRUE(m->CheckBox1->isChecked());

    // Leading and trailing spaces and the empty line are dropped; a file parameter clears
    // CheckBox1.
    writeBytes(file("cnn.vkl"), "  COM4, 9600 \r\n\r\n");
    m->clickTreeIcon(9);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("COM4, 9600"));
    EXPECT_FALSE(m->CheckBox1->isChecked());

    // A parent node on the connection page re-reads it although the page stays.
    writeBytes(file("cnn.vkl"), "/dev/ttyUSB0, 115200");
    m->CheckBox1->setChecked(true);
    m->clickTreeIcon(5);
    EXPECT_EQ(m->currentPage(), PageId::Connection);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("/dev/ttyUSB0, 115200"));
    EXPECT_FALSE(m->CheckBox1->isChecked());

    // So does the update entry, which opens its dialog and keeps the page.
    int updateLinks = 0;
    m->showUpdateLinks = [&] { ++updateLinks; };
    writeBytes(file("cnn.vkl"), "COM7, 9600");
    m->clickTreeIcon(24);
    EXPECT_EQ(updateLinks, 1);
    EXPECT_EQ(m->currentPage(), PageId::Connection);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("COM7, 9600"));

    // An SMS centre's parameter comes back as it was; the port search does not apply to it.
    writeBytes(file("cnn.vkl"), "smpp://acme@10.0.0.5:2775?window=50\r\n");
    m->clickTreeIcon(9);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("smpp://acme@10.0.0.5:2775?window=50"));
    EXPECT_FALSE(m->CheckBox1->isEnabled());
    // Its password is shared with the modem list for the run.
    auto* connection = qobject_cast<varkul::modem::ConnectionPage*>(m->page(PageId::Connection));
    ASSERT_TRUE(connection);
    // Both return the same object, so a password entered on the connection page is the one the
    // modem bank uses.
    EXPECT_EQ(&connection->passwords(), &m->bank->passwords());

    // On another page "cnn.vkl" is not read.
    writeBytes(file("cnn.vkl"), "COM9, 9600");
    m->clickTreeIcon(14);
    EXPECT_EQ(m->teParameter->text(), QStringLiteral("smpp://acme@10.0.0.5:2775?window=50"));
}

// Side files that are FIFOs, devices or huge are refused at once with a message
// naming the file; the boxes keep what they held.
TEST_F(MainWindowTest, HostileSideFilesOfThePagesAreRefusedNamingTheFile)
{
    makeDatabases();
    TFormMain* m = startShown();
    // A FIFO, whose read could block waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("pos.dat")).constData(), 0644), 0);
    // A link to a device that never reaches end of file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file("lsn.dat")));
    {
        QFile huge(file("cnn.vkl"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // 1 GiB, above the 16 MB limit named in the expected message; a sparse file costs no disk
        // space.
        ASSERT_TRUE(huge.resize(qint64(1) << 30));  // sparse
    }
    m->Memo8->setPlainText(QStringLiteral("held"));
    boxes.clear();
    // The unsent page reads pos.dat and then lsn.dat; each refusal gives its own message, in that
    // order.
    m->clickTreeIcon(25);
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد").arg(file("pos.dat")),
                                          QStringLiteral("«%1» یک فایل معمولی نیست و خوانده نشد").arg(file("lsn.dat"))}));
    EXPECT_EQ(m->Memo8->toPlainText(), QStringLiteral("held"));
    // Kept to show the refused cnn.vkl leaves the parameter box unchanged.
    const QString parameter = m->teParameter->text();
    boxes.clear();
    m->clickTreeIcon(9);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("فایل «%1» بزرگ‌تر از 16 مگابایت است و خوانده نشد")
                                             .arg(file("cnn.vkl"))});
    EXPECT_EQ(m->teParameter->text(), parameter);
}

TEST_F(MainWindowTest, UnsentNumbersPageLoadsItsTwoFilesAndOpensTheList)
{
    makeDatabases();
    TFormMain* m = startShown();
    // Both files are written with CRLF line ends.
    const QString header = QStringLiteral("تاریخ عملیات : 1405/09/25\r\nزمان عملیات : 10:20\r\n"
                                          "گروه ارسال  : کلیه گروه ها\r\n"
                                          "ذخیره ارسالهای ناموفق از اولین گروه تا انتهای گروه : دوستان\r\n");
    const QString text = QStringLiteral("سلام ** عزیز\r\nخط دوم");
    ASSERT_EQ(TextFile::write(file("pos.dat"), header), TextFile::Status::Ok);
    ASSERT_EQ(TextFile::write(file("lsn.dat"), text), TextFile::Status::Ok);

    m->clickTreeIcon(25);
    // The boxes hold LF line ends, so the expectation converts the CRLF text first.
    EXPECT_EQ(m->Memo9->toPlainText(), TextFile::toLf(header));
    EXPECT_EQ(m->Memo8->toPlainText(), TextFile::toLf(text));
    auto* unsent = qobject_cast<varkul::mailboxes::UnsentPage*>(m->page(PageId::UnsentNumbers));
    ASSERT_TRUE(unsent);
    EXPECT_TRUE(unsent->model->isOpen());
    EXPECT_EQ(unsent->model->table(), QStringLiteral("nosend"));

    // A Windows-1256 file without a mark loads too.
    writeBytes(file("lsn.dat"), QByteArray("\xd3\xe1\xc7\xe3"));  // "سلام"
    QFile::remove(file("pos.dat"));
    m->clickTreeIcon(25);
    EXPECT_EQ(m->Memo8->toPlainText(), QStringLiteral("سلام"));
    // pos.dat was removed, so the header box keeps its earlier text.
    EXPECT_EQ(m->Memo9->toPlainText(), TextFile::toLf(header));  // missing file: box unchanged

    // Any other page closes the member views of both group pages (clearing their
    // member counts) and the unsent list.
    auto* define = qobject_cast<contacts::DefineGroupsPage*>(m->page(PageId::DefineGroups));
    auto* edit = qobject_cast<contacts::EditGroupsPage*>(m->page(PageId::EditGroups));
    ASSERT_TRUE(define && edit);
    // Both member views are opened on the unsent table only so they are open; any table would do.
    ASSERT_TRUE(define->ADOTable1->open(QStringLiteral("nosend")));
    ASSERT_TRUE(edit->ADOTable4->open(QStringLiteral("nosend")));
    define->Label46->setText(QStringLiteral("12"));
    edit->Label56->setText(QStringLiteral("3"));
    // Backup, a page other than the group and unsent pages, closes all three and clears both
    // counts.
    m->clickTreeIcon(7);
    EXPECT_FALSE(define->ADOTable1->isOpen());
    EXPECT_FALSE(edit->ADOTable4->isOpen());
    EXPECT_FALSE(unsent->model->isOpen());
    EXPECT_TRUE(define->Label46->text().isEmpty());
    EXPECT_TRUE(edit->Label56->text().isEmpty());
}

TEST_F(MainWindowTest, PageChangeRereadsTheGroupList)
{
    makeDatabases();
    TFormMain* m = startShown();
    m->clickTreeIcon(19);
    // The group list's row count before the new group.
    const int before = m->store->ADOQuery1()->rowCount();
    // The group is created straight through the store, without the page seeing it.
    ASSERT_EQ(m->store->createGroup(QStringLiteral("همکاران")), varkul::Store::CreateGroupResult::Created);
    m->clickTreeIcon(0);
    EXPECT_EQ(m->store->ADOQuery1()->rowCount(), before + 1);
    // The new group is at index before, after the rows that were already there.
    EXPECT_EQ(m->store->ADOQuery1()->rowOfName(QStringLiteral("همکاران")), before);
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(MainWindowTest, CloseSavesReportsStoresThePendingMessageClosesTheDatabasesAndFadesOut)
{
    makeDatabases();
    TFormMain* m = startShown();
    ASSERT_NE(reportBox(m), nullptr);
    reportBox(m)->setPlainText(QStringLiteral("Number :  +989121234567              Time :  10:20"));
    QStringList order;
    // Records whether the groups database is still open when sabre runs; "sabre-db-open" means it
    // runs before the databases close.
    m->sabre = [&] {
        order << (m->store->groupsOpen() ? QStringLiteral("sabre-db-open") : QStringLiteral("sabre-db-closed"));
    };
    m->Timer7->start();
    m->Timer1->start();
    m->Timer3->start();
    QSignalSpy finished(m, &TFormMain::finished);

    // close() returns false: the window stays until the fade-out finishes.
    EXPECT_FALSE(m->close());  // refused: the fade-out closes it later
    EXPECT_TRUE(m->isVisible());
    // The delivery-report list is written to deliver.txt while closing.
    EXPECT_EQ(readText(file("deliver.txt")), QStringLiteral("Number :  +989121234567              Time :  10:20"));
    EXPECT_EQ(order, QStringList{QStringLiteral("sabre-db-open")});
    // Closing stops these timers, including Timer4 and Timer5; only Timer6 starts.
    for (QTimer* t : {m->Timer1, m->Timer3, m->Timer4, m->Timer5, m->Timer7})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
    EXPECT_TRUE(m->Timer6->isActive());
    EXPECT_FALSE(m->store->groupsOpen());
    EXPECT_FALSE(m->store->messagesOpen());
    EXPECT_EQ(finished.count(), 0);

    // Fade-out: 50 steps of 5 down to 5, the 51st tick closes for good.
    int ticks = 0;
    // The 1000-tick cap ends the loop if the window never ends.
    while (!m->ended() && ticks < 1000) {
        m->Timer6Timer();
        ++ticks;
    }
    // 50 steps of 5 take opacity from 255 to 5; the 51st tick then closes for good and emits
    // finished once.
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(m->alphaBlendValue(), 5);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m->isVisible());
}

TEST_F(MainWindowTest, BlankReportListLeavesDeliverFileAndIdleMergeTimerStoresNothing)
{
    TFormMain* m = startShown();
    writeBytes(file("deliver.txt"), "old list\r\n");
    // A list of only spaces and tabs counts as blank.
    reportBox(m)->setPlainText(QStringLiteral("  \n \t"));
    int sabre = 0;
    m->sabre = [&] { ++sabre; };
    // Timer7 was not started here, so sabre is not called.
    m->close();
    EXPECT_EQ(readText(file("deliver.txt")), QStringLiteral("old list\r\n"));
    EXPECT_EQ(sabre, 0);
}

TEST_F(MainWindowTest, CloseWhileFadingInEndsAtOnceWithoutSaving)
{
    makeDatabases();
    TFormMain* m = start();
    m->show();
    m->FormShow();
    // Ten ticks of 5 take opacity from 5 to 55, still fading in.
    for (int i = 0; i < 10; ++i)
        m->Timer5Timer();
    ASSERT_LT(m->alphaBlendValue(), 255);
    reportBox(m)->setPlainText(QStringLiteral("Number :  1"));
    int sabre = 0;
    m->sabre = [&] { ++sabre; };
    // Timer7 is started so the test can show sabre is skipped anyway.
    m->Timer7->start();
    QSignalSpy finished(m, &TFormMain::finished);
    // Mid fade-in, close() succeeds at once: finished is emitted, no report file is written and
    // sabre is not called.
    EXPECT_TRUE(m->close());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(QFile::exists(file("deliver.txt")));
    EXPECT_EQ(sabre, 0);
    EXPECT_FALSE(m->store->groupsOpen());
}

TEST_F(MainWindowTest, UnwritableReportFileStillClosesAfterShowingTheWriteError)
{
    makeDatabases();
    TFormMain* m = startShown();
    reportBox(m)->setPlainText(QStringLiteral("Number :  1"));
    // A folder in the way fails the write even for root, like a read-only folder.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("deliver.txt")));
    m->close();
    ASSERT_EQ(boxes.boxes().size(), 1);
    // One message box, of the Error kind.
    EXPECT_EQ(boxes.boxes().first().kind, varkul::ui::BoxKind::Error);
    // The failed write does not stop the close; the fade-out still runs to the end.
    EXPECT_TRUE(m->Timer6->isActive());
    while (m->Timer6->isActive())
        m->Timer6Timer();
    EXPECT_TRUE(m->ended());
}

TEST_F(MainWindowTest, HideButtonMinimisesAndClockTickRefreshesTheStatusBar)
{
    TFormMain* m = startShown();
    m->es->setText(QStringLiteral("--:--"));
    m->e3->setText(QString());
    // The clock tick refreshes the time box and the third date box.
    m->Timer4Timer();
    EXPECT_EQ(m->es->text(), QTime::currentTime().toString(QStringLiteral("hh:mm")));
    EXPECT_EQ(m->e3->text(), varkul::tarikh().e3());
    // Timer4 runs every 45000 ms, i.e. every 45 seconds.
    EXPECT_EQ(m->Timer4->interval(), 45000);

    // SpeedButton8 in the header minimises the window.
    m->header->SpeedButton8->click();
    EXPECT_TRUE(m->windowState() & Qt::WindowMinimized);
}

// ---------------------------------------------------------------------------
// One instance per program folder

TEST_F(MainWindowTest, SecondInstanceOnTheSameFolderIsRefused)
{
    // Each lock lives until the end of the test, so first still holds the folder when second
    // tries.
    varkul::shell::InstanceLock first(folder);
    EXPECT_EQ(first.acquire(), varkul::shell::InstanceLock::Result::Acquired);
    varkul::shell::InstanceLock second(folder);
    EXPECT_EQ(second.acquire(), varkul::shell::InstanceLock::Result::HeldByOther);

    QTemporaryDir other;
    varkul::shell::InstanceLock elsewhere(other.path() + QLatin1Char('/'));
    // A lock on another folder does not conflict.
    EXPECT_EQ(elsewhere.acquire(), varkul::shell::InstanceLock::Result::Acquired);

    // Where no lock file can be made the program runs unguarded.
    varkul::shell::InstanceLock unguarded(folder + QStringLiteral("no-such-folder/"));
    // A folder that does not exist gives Unguarded, not a failure, and the program runs on.
    EXPECT_EQ(unguarded.acquire(), varkul::shell::InstanceLock::Result::Unguarded);
}

}  // namespace

int main(int argc, char** argv)
{
    // QApplication has to exist before any widget and takes its own arguments from argv before
    // Google Test reads them.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // Closing a test's last window must not make the application quit while later tests still make
    // windows.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
