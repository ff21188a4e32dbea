/*
 * Builds the web page: an address row (the editable ComboBox3 with GO, STOP and REFRESH), two
 * notice labels and a browser view that browser() makes on first use. Every navigation goes
 * through load(), which sets the notice labels and hands the URL to the view. navigateSite() and
 * showHelp() turn site paths and the local help into URLs for it, and makeCurrent() brings the
 * page forward in the main window.
 */
#include "WebPage.h"

#include "WebSite.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

namespace varkul::web {

WebPage::WebPage(varkul::ui::FormMainBase& main, const QString& folder, QWidget* parent)
    : Page(QString(), parent), main_(main), folder_(folder)
{
    setObjectName(QStringLiteral("WebPage"));
    const QRect area = contentRect();

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        b->setFont(varkul::ui::persianFont(8, true));
        b->setFixedSize(64, 26);
        return b;
    };
    SpeedButton11 = button("SpeedButton11", "GO");
    SpeedButton12 = button("SpeedButton12", "STOP");
    SpeedButton13 = button("SpeedButton13", "REFRESH");
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setEditable(true);
    // NoInsert keeps typed addresses out of the list; the box only shows them.
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    ComboBox3->setLayoutDirection(Qt::LeftToRight);

    // Address row, left to right: address box, GO, STOP, REFRESH.
    const int top = 6;
    // Three 64-pixel buttons with two 4-pixel gaps take 200 pixels. The address box gets what is
    // left after them and 18 pixels for the left margin, the gap before GO and the right margin, 6
    // each.
    const int buttons = 3 * 64 + 2 * 4;
    ComboBox3->setGeometry(area.left() + 6, top, area.width() - buttons - 18, 26);
    SpeedButton11->move(ComboBox3->geometry().right() + 6, top);
    SpeedButton12->move(SpeedButton11->geometry().right() + 4, top);
    SpeedButton13->move(SpeedButton12->geometry().right() + 4, top);

    noSiteLabel = new QLabel(kNoSite, this);
    noSiteLabel->setObjectName(QStringLiteral("noSiteLabel"));
    noSiteLabel->setFont(varkul::ui::persianFont(9));
    noSiteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noSiteLabel->setStyleSheet(QStringLiteral("background: #fff8dc; color: #6b4a00; padding: 0 6px;"));
    noSiteLabel->setGeometry(area.left() + 6, top + 32, area.width() - 12, 24);
    noSiteLabel->hide();
    unreachableLabel = new QLabel(kSiteUnreachable, this);
    unreachableLabel->setObjectName(QStringLiteral("unreachableLabel"));
    unreachableLabel->setFont(varkul::ui::persianFont(9));
    unreachableLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    unreachableLabel->setStyleSheet(noSiteLabel->styleSheet());
    unreachableLabel->setGeometry(noSiteLabel->geometry());
    unreachableLabel->setTextFormat(Qt::RichText);
    unreachableLabel->hide();
    // Any link in the rich-text kSiteUnreachable notice opens the local help.
    connect(unreachableLabel, &QLabel::linkActivated, this, [this] { showHelp(); });

    connect(SpeedButton11, &QToolButton::clicked, this, &WebPage::SpeedButton11Click);
    connect(SpeedButton12, &QToolButton::clicked, this, &WebPage::SpeedButton12Click);
    connect(SpeedButton13, &QToolButton::clicked, this, &WebPage::SpeedButton13Click);
    ComboBox3->lineEdit()->installEventFilter(this);
}

QWebEngineView* WebPage::browser()
{
    if (wbMain)
        return wbMain;
    // The browser engine refuses to start its sandbox for the root user (a root CI
    // runner, a root session): it then runs without one instead of aborting.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The view is made on the first call only, and every later call returns it. The root check
    // above runs first, so the variable is set before the engine starts.
    wbMain = new QWebEngineView(this);
    wbMain->setObjectName(QStringLiteral("wbMain"));
    const int top = noSiteLabel->geometry().bottom() + 4;
    // The page has no title, so the labels sit at y 38 to 61 and the view fills the page from y 65
    // down.
    wbMain->setGeometry(0, top, width(), height() - top);
    wbMain->show();
    // A page of the site that does not load (no network): say so and offer the manual.
    connect(wbMain, &QWebEngineView::loadFinished, this, [this](bool ok) {
        const QUrl requested = wbMain->page()->requestedUrl();
        // A failed local file (the help itself) never raises the notice, because the notice offers
        // that same help.
        unreachableLabel->setVisible(!ok && !requested.isLocalFile());
    });
    connect(wbMain, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        // The help's own address is not written into the address box, which keeps what was last
        // typed or visited.
        if (!url.isEmpty() && url != helpUrl(folder_))
            ComboBox3->setEditText(url.toDisplayString());
    });
    // Downloads (the update links) go to the user's download folder.
    connect(wbMain->page()->profile(), &QWebEngineProfile::downloadRequested, wbMain,
            [](QWebEngineDownloadRequest* download) { download->accept(); });
    return wbMain;
}

bool WebPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ComboBox3->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpeedButton11Click();
            // Returning true swallows the key, so the combo box does not also act on Enter.
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void WebPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // A new user's first look at the page: the help manual.
    if (!wbMain)
        navigateSite(kContactPath);
}

void WebPage::load(const QUrl& url)
{
    // The no-site notice shows only for the help while no site is set; the unreachable notice
    // stays cleared unless the new load fails.
    noSiteLabel->setVisible(url == helpUrl(folder_) && !siteSet());
    unreachableLabel->hide();
    browser()->load(url);
}

void WebPage::SpeedButton11Click()
{
    const QString text = ComboBox3->currentText().trimmed();
    // A blank address does nothing.
    if (!text.isEmpty())
        load(typedAddress(text));
}

void WebPage::SpeedButton12Click()
{
    // STOP and REFRESH do nothing before the view exists, so they never create it.
    if (wbMain)
        wbMain->stop();
}

void WebPage::SpeedButton13Click()
{
    if (wbMain)
        wbMain->reload();
}

void WebPage::navigateSite(const QString& path)
{
    const QUrl url = siteUrl(folder_, path);
    // An empty URL from siteUrl falls back to the help.
    if (url.isEmpty()) {
        showHelp();
        return;
    }
    load(url);
}

void WebPage::showHelp()
{
    load(helpUrl(folder_));
}

bool WebPage::siteSet() const
{
    return !siteAddress(folder_).isEmpty();
}

void WebPage::makeCurrent()
{
    main_.setCurrentPage(varkul::ui::PageId::Web);
    // Besides switching the main window to the Web page, this records in webVisited that the page
    // has been opened.
    main_.webVisited = true;
}

} // namespace varkul::web
