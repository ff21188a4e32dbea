/*
 * Offers three links in a small dialog and hands them to the web page. Each button names a site
 * path, and page() finds the WebPage to use. The dialog closes after each click, even when no web
 * page is found.
 */
#include "UpdateLinksDialog.h"

#include "WebPage.h"
#include "WebSite.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace varkul::web;

TForm5::TForm5(varkul::ui::FormMainBase* main, QWidget* parent) : QDialog(parent), main_(main)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("UPDATE"));
    setFixedSize(420, 260);
    setFont(varkul::ui::persianFont(10, true));

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Without auto-default, no button becomes the dialog's default just by taking the focus.
        b->setAutoDefault(false);
        b->setMinimumHeight(40);
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,200); border: 1px solid #5f7f5f;"
                                        " border-radius: 6px; padding: 0 18px; }"
                                        "QPushButton:hover { background: white; }"));
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("دانلود آخرين نسخه"));
    BitBtn2 = button("BitBtn2", QStringLiteral("دريافت فايل آخرين اطلاعيه"));
    BitBtn3 = button("BitBtn3", QStringLiteral("ورود به وب سايت گروه"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(70, 36, 70, 36);
    layout->setSpacing(18);
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3})
        layout->addWidget(b);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm5::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm5::BitBtn3Click);
}

void TForm5::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The gradient runs corner to corner, from dark green at top left to the money-green value at
    // bottom right.
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x2f, 0x5f, 0x2f));
    g.setColorAt(1, QColor(0xc0, 0xdc, 0xc0));
    p.fillRect(rect(), g);
}

void TForm5::showEvent(QShowEvent* event)
{
    // The dialog is centred on the main window only when that window is visible; otherwise it
    // keeps the place Qt chooses.
    if (QWidget* m = main_; m && m->isVisible())
        move(m->geometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

WebPage* TForm5::page() const
{
    if (webPage)
        return webPage;
    varkul::ui::FormMainBase* m = main_;
    // qobject_cast gives null if the main window's Web entry is not a WebPage, and then the click
    // only closes the dialog.
    return m ? qobject_cast<WebPage*>(m->page(varkul::ui::PageId::Web)) : nullptr;
}

void TForm5::openDownload(const QString& path)
{
    if (WebPage* web = page()) {
        // With a site set, the path loads while the current page stays in front; without one, the
        // main window first switches to the web page.
        if (!web->siteSet())
            web->makeCurrent();
        web->navigateSite(path);
    }
    close();
}

void TForm5::BitBtn1Click()
{
    openDownload(kLatestVersionPath);
}

void TForm5::BitBtn2Click()
{
    openDownload(kLatestNoticePath);
}

void TForm5::BitBtn3Click()
{
    if (WebPage* web = page()) {
        // Unlike the download links, the web site link always switches to the web page.
        web->makeCurrent();
        web->navigateSite(kContactPath);
    }
    close();
}
