// Look and feel shared by every window: Persian font, right-to-left layout,
// Qt's Persian translations, the application's colours.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace varkul::ui {

// Background of the main window ("money green").
inline QColor moneyGreen() { return QColor(0xC0, 0xDC, 0xC0); }

// The ring drawn around a push or tool button that has the keyboard focus.
inline QColor focusRingColour() { return QColor(0x1E, 0x6F, 0xD9); }

// Family names: the bundled Vazirmatn first, Noto Sans Arabic as fallback.
QString persianFontFamily();

// A font in the application's Persian family.
QFont persianFont(qreal pointSize = 9, bool bold = false);

// Registers the bundled fonts, sets the application font, the right-to-left
// layout direction, the application name "Varkul" and installs Qt's Persian
// translations (qtbase_fa) so standard buttons and dialogs speak Persian.
// Enter presses the focused push or tool button everywhere, and a focused
// button shows a ring. Safe to call more than once.
void setupLook(QApplication& app);

// A text as a right-to-left line draws it with its international numbers
// reading "+98912..." (not "98912...+"): every "+" followed by digits, not
// after a digit, is isolated as a left-to-right run (U+2066 ... U+2069). For
// what is drawn only; stored and sent texts never carry the marks.
QString isolateNumbers(const QString& text);

}  // namespace varkul::ui
