// The web, update and About pages through real widgets and the real browser (under
// Xvfb), with the help manual staged by the build.
#include "AboutPage.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "UpdateLinksDialog.h"
#include "MainWindow.h"
#include "WebPage.h"
#include "WebSite.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace varkul::web;
using varkul::ui::PageId;

namespace {

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

TEST(WebSite, SiteAddressIsASettingOfTheProgramFolder)
{
    QTemporaryDir dir;
    EXPECT_EQ(siteAddress(dir.path()), QString());
    EXPECT_TRUE(siteUrl(dir.path(), kContactPath).isEmpty());
    const struct {
        const char* content;
        const char* site;
    } cases[] = {
        {"https://example.org/\r\n", "https://example.org"},
        {"http://example.org/shop", "http://example.org/shop"},
        {"", ""},
        {"   \n", ""},
        {"ftp://example.org", ""},
        {"example.org", ""},
        {"javascript:alert(1)", ""},
    };
    for (const auto& c : cases) {
        writeText(dir.filePath(kSiteFile), c.content);
        EXPECT_EQ(siteAddress(dir.path()), QString::fromUtf8(c.site)) << c.content;
    }
    writeText(dir.filePath(kSiteFile), "https://example.org/");
    EXPECT_EQ(siteUrl(dir.path(), kLatestVersionPath), QUrl(QStringLiteral("https://example.org/resources/Varkul.zip")));
    EXPECT_EQ(helpUrl(dir.path()), QUrl::fromLocalFile(dir.path() + QStringLiteral("/help/index.html")));
}

// An installed copy keeps its manual beside the executable, not in the user's data
// folder: the manual there is found whatever data folder is given.
TEST(WebSite, TheManualBesideTheProgramIsFoundFirst)
{
    QTemporaryDir data;
    const QString installed = varkul::executableFolder() + kHelpFile;
    ASSERT_FALSE(QFileInfo::exists(installed)) << "the test folder holds a manual of its own";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    writeText(installed, "<html></html>");
    EXPECT_EQ(helpUrl(data.path()), QUrl::fromLocalFile(installed));
    QDir(QFileInfo(installed).absolutePath()).removeRecursively();
    EXPECT_EQ(helpUrl(data.path()), QUrl::fromLocalFile(data.path() + QStringLiteral("/help/index.html")));
}

class WebPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::link(QStringLiteral(VARKUL_HELP_DIR), dir.filePath(QStringLiteral("help"))));
        main.setPage(PageId::Web, web = new WebPage(main, dir.path()));
        main.setPage(PageId::About, about = new AboutPage(main));
        main.setCurrentPage(PageId::Home);
        main.show();
    }

    // Waits for the browser to finish the current load; true when it succeeded.
    bool loaded()
    {
        QSignalSpy done(web->browser(), &QWebEngineView::loadFinished);
        if (!done.wait(30000))
            return false;
        return done.first().first().toBool();
    }

    QTemporaryDir dir;
    varkul::ui::FormMainBase main;
    WebPage* web = nullptr;
    AboutPage* about = nullptr;
    varkul::ui::BoxRecorder boxes;
};

TEST_F(WebPages, WithoutASiteTheHelpStandsIn)
{
    EXPECT_EQ(web->wbMain, nullptr);   // no browser until the page is shown
    main.setCurrentPage(PageId::Web);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(web->wbMain->url(), helpUrl(dir.path()));
    EXPECT_EQ(web->wbMain->title(), QStringLiteral("راهنمای ورکول"));
    EXPECT_TRUE(web->noSiteLabel->isVisible());
    web->wbMain->grab().save(QStringLiteral("/tmp/varkul-web-help.png"));

    // Enter in the address box navigates, swallowed: nothing is added to the box.
    const QUrl backup = QUrl(helpUrl(dir.path()).toString() + QStringLiteral("#backup"));
    web->ComboBox3->setEditText(backup.toString());
    QTest::keyClick(web->ComboBox3->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->wbMain->url() == backup; }, 10000));
    EXPECT_EQ(web->ComboBox3->count(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty());

    // The update links open the help as well and show the web page.
    for (QPushButton* TForm5::*button : {&TForm5::BitBtn1, &TForm5::BitBtn2, &TForm5::BitBtn3}) {
        main.setCurrentPage(PageId::About);
        main.webVisited = false;
        TForm5 links;
        links.webPage = web;
        links.show();
        (links.*button)->click();
        EXPECT_FALSE(links.isVisible());
        EXPECT_EQ(main.currentPage(), PageId::Web);
        EXPECT_TRUE(main.webVisited);
        EXPECT_TRUE(QTest::qWaitFor([&] { return web->wbMain->url() == helpUrl(dir.path()); }, 10000));
        EXPECT_TRUE(web->noSiteLabel->isVisible());
    }
}

TEST_F(WebPages, WithASiteTheLinksGoThere)
{
    // A port nothing listens on: each load fails at once, but goes to that address.
    writeText(dir.filePath(kSiteFile), "http://127.0.0.1:9/");
    main.setCurrentPage(PageId::Web);
    loaded();
    EXPECT_EQ(web->wbMain->url(), QUrl(QStringLiteral("http://127.0.0.1:9/mn-mfe.php")));
    EXPECT_FALSE(web->noSiteLabel->isVisible());
    // The site did not load: the page says so and offers the manual.
    EXPECT_TRUE(web->unreachableLabel->isVisible());
    emit web->unreachableLabel->linkActivated(QStringLiteral("help"));
    EXPECT_TRUE(loaded());
    EXPECT_EQ(web->wbMain->url(), helpUrl(dir.path()));
    EXPECT_FALSE(web->unreachableLabel->isVisible());

    const struct {
        QPushButton* TForm5::*button;
        const char* url;
        PageId page;
    } cases[] = {
        {&TForm5::BitBtn1, "http://127.0.0.1:9/resources/Varkul.zip", PageId::About},
        {&TForm5::BitBtn2, "http://127.0.0.1:9/resources/v-info.zip", PageId::About},
        {&TForm5::BitBtn3, "http://127.0.0.1:9/mn-mfe.php", PageId::Web},
    };
    for (const auto& c : cases) {
        main.setCurrentPage(PageId::About);
        TForm5 links;
        links.webPage = web;
        links.show();
        (links.*c.button)->click();
        EXPECT_FALSE(links.isVisible());
        EXPECT_EQ(main.currentPage(), c.page) << c.url;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return web->wbMain->page()->requestedUrl() == QUrl(QString::fromLatin1(c.url)); }, 10000))
            << web->wbMain->page()->requestedUrl().toString().toStdString();
    }
}

TEST_F(WebPages, AboutAnimationTypesAndSwingsTheColour)
{
    about->start();
    EXPECT_TRUE(about->Memo2->toPlainText().isEmpty());
    EXPECT_EQ(about->colourValue(), 10);
    EXPECT_TRUE(main.Timer10->isActive());
    EXPECT_TRUE(main.Timer8->isActive());
    EXPECT_FALSE(main.Timer9->isActive());
    EXPECT_EQ(about->Memo2->focusPolicy(), Qt::NoFocus);

    // Brightening: 50 steps of 4 up to 210, then the darkening timer takes over.
    int ticks = 0;
    while (main.Timer8->isActive() && ticks < 1000) {
        about->Timer8Timer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(about->colourValue(), 210);
    EXPECT_TRUE(main.Timer9->isActive());
    ticks = 0;
    while (main.Timer9->isActive() && ticks < 1000) {
        about->Timer9Timer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(about->colourValue(), 10);
    EXPECT_TRUE(main.Timer8->isActive());

    // Typing: one character a tick, stopping at the end of the text.
    const QString text = about->Memo3->toPlainText();
    ASSERT_LT(text.size(), AboutPage::kMaxTyped);
    for (int i = 0; i < 20; ++i)
        about->Timer10Timer();
    EXPECT_EQ(about->Memo2->toPlainText(), text.left(20));
    while (main.Timer10->isActive() && ticks < 5000) {
        about->Timer10Timer();
        ++ticks;
    }
    EXPECT_EQ(about->Memo2->toPlainText(), text);
    EXPECT_EQ(about->typed(), text.size());

    about->start();
    EXPECT_TRUE(about->Memo2->toPlainText().isEmpty());
}

TEST(MainWindowTree, TreeClicksDriveTheAboutAndWebPages)
{
    QTemporaryDir dir;
    QFile::link(QStringLiteral(VARKUL_HELP_DIR), dir.filePath(QStringLiteral("help")));
    varkul::setProgramFolder(dir.path());
    varkul::ui::BoxRecorder boxes;   // no databases: the connection message
    {
        AppWindows windows;
        TFormMain* m = windows.main();
        m->firstShow = false;   // no splash: the tree clicks come at once
        m->show();
        auto* about = qobject_cast<AboutPage*>(m->page(PageId::About));
        auto* web = qobject_cast<WebPage*>(m->page(PageId::Web));
        ASSERT_TRUE(about && web);

        ASSERT_TRUE(m->clickTreeIcon(10));
        EXPECT_EQ(m->currentPage(), PageId::About);
        EXPECT_TRUE(QTest::qWaitFor([&] { return about->typed() >= 3; }, 5000));
        EXPECT_TRUE(m->Timer8->isActive() || m->Timer9->isActive());

        // Leaving freezes the text and the colour; coming back starts afresh.
        ASSERT_TRUE(m->clickTreeIcon(20));
        const QString frozen = about->Memo2->toPlainText();
        const int colour = about->colourValue();
        for (QTimer* t : {m->Timer8, m->Timer9, m->Timer10})
            EXPECT_FALSE(t->isActive());
        QTest::qWait(200);
        EXPECT_EQ(about->Memo2->toPlainText(), frozen);
        EXPECT_EQ(about->colourValue(), colour);
        ASSERT_TRUE(m->clickTreeIcon(10));
        EXPECT_LT(about->typed(), 3);

        // "تماس با شرکت": the web page with the help (no site set).
        ASSERT_TRUE(m->clickTreeIcon(22));
        EXPECT_EQ(m->currentPage(), PageId::Web);
        ASSERT_NE(web->wbMain, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return web->wbMain->url() == helpUrl(dir.path()); }, 30000));
        EXPECT_TRUE(m->webVisited);
    }
    varkul::setProgramFolder(QString());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
