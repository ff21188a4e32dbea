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

// Family names: the bundled Vazirmatn first, Noto Sans Arabic as fallback.
QString persianFontFamily();

// A font in the application's Persian family.
QFont persianFont(qreal pointSize = 9, bool bold = false);

// Registers the bundled fonts, sets the application font, the right-to-left
// layout direction, the application name "Varkul" and installs Qt's Persian
// translations (qtbase_fa) so standard buttons and dialogs speak Persian.
// Safe to call more than once.
void setupLook(QApplication& app);

}  // namespace varkul::ui
