#pragma once
// Texts that come from outside (a message's sender and text, from anyone who
// can send an SMS) made safe to show: control characters become U+FFFD, the
// direction embeddings, overrides and isolates are dropped so a text cannot
// reorder what is drawn around it, and a one-line cell keeps its first
// kCellMax characters. The stored text is never changed; only what is drawn.

#include <QString>

namespace varkul::mailboxes {

enum class DisplayLines { One, Many };

inline constexpr int kCellMax = 300;

QString displayText(const QString& text, DisplayLines lines);

// A number, time or date in a right-to-left cell: a text without right-to-left
// letters starts with a left-to-right mark, so "+98912..." keeps its plus on
// the left and "1405 / 09 / 25" its order. Persian texts stay as they are.
QString leftToRight(const QString& text);

}  // namespace varkul::mailboxes
