#pragma once
// Controls the mailbox and modem pages make alike.

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace varkul::mailboxes {

// A bold caption.
QLabel* boldLabel(const QString& text, QWidget* parent);
// A push button with one of the style's icons, bold caption, at least minWidth wide.
QPushButton* pageButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon,
                        int minWidth = 0);

}  // namespace varkul::mailboxes
