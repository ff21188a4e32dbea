/*
 * Makes the bold captions and icon buttons that the mailbox and modem pages share, so that both
 * pages get the same bold font and every button gets an object name for lookup.
 */
#include "PageWidgets.h"

#include "ui/Look.h"

namespace varkul::mailboxes {

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(varkul::ui::persianFont(9, true));
    return l;
}

QPushButton* pageButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon,
                        int minWidth)
{
    // The icon comes from the parent's style, so the button draws the same icon the rest of that
    // page's style uses.
    auto* b = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(varkul::ui::persianFont(9, true));
    b->setMinimumHeight(32);
    b->setMinimumWidth(minWidth);
    return b;
}

}  // namespace varkul::mailboxes
