/*
 * Builds the pages of the main window's stack. The Page base paints the money-green ground at a
 * fixed 654 x 527. When it is given a title, it places a PageTitle and a sunken rule in the top
 * band, and subclasses put their controls inside contentRect().
 */
#include "Page.h"

#include "Look.h"
#include "Pictures.h"

#include <QPainter>

namespace varkul::ui {

PageTitle::PageTitle(const QString& text, QWidget* parent) : QLabel(parent)
{
    setFont(persianFont(11, true));
    setTitle(text);
}

void PageTitle::setTitle(const QString& text)
{
    // A leading colon belongs at the visual left end: lay the line out
    // left to right, where the colon then sits before the Persian run.
    const bool colonFirst = text.trimmed().startsWith(QLatin1Char(':'));
    setLayoutDirection(colonFirst ? Qt::LeftToRight : Qt::RightToLeft);
    // AlignAbsolute keeps AlignRight on the right edge whichever direction was chosen above;
    // without it a left-to-right colon title would be mirrored to the left.
    setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
    setText(text);
}

Page::Page(const QString& title, QWidget* parent) : QWidget(parent), title_(title)
{
    setFixedSize(kPageWidth, kPageHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, moneyGreen());
    setPalette(pal);
    if (!title.isEmpty()) {
        titleLabel_ = new PageTitle(title, this);
        titleLabel_->setObjectName(QStringLiteral("PageTitle"));
        // With kTitleHeight 34 the label spans y 4 to 31, and the rule below sits at y 32 to 33.
        titleLabel_->setGeometry(12, 4, kPageWidth - 24, kTitleHeight - 6);
        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        rule->setGeometry(12, kTitleHeight - 2, kPageWidth - 24, 2);
    }
}

QRect Page::contentRect() const
{
    // A titled page gives a content top of 38 and a height of 489; an untitled page gets the whole
    // 654 x 527.
    const int top = titleLabel_ ? kTitleHeight + 4 : 0;
    return QRect(0, top, kPageWidth, kPageHeight - top);
}

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : Page(title, parent) {}

PicturePage::PicturePage(const QString& resource, QWidget* parent) : Page(QString(), parent)
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kPageWidth, kPageHeight);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(picture(resource, size()));
}

}  // namespace varkul::ui
