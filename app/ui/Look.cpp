/*
 * Sets the application's look: a Persian font family registered from resources, a Fusion-based
 * proxy style, right-to-left layout, an application-wide filter that lets Enter click the focused
 * button, and Qt's Persian translation. Static guards make a repeated setupLook call add no second
 * style, filter or translator. persianFont and isolateNumbers are the helpers the other interface
 * files use.
 */
#include "Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QTranslator>

namespace varkul::ui {

namespace {

// The cached family name; while it is empty, registration has not yet run.
QString& loadedFamily()
{
    static QString family;
    return family;
}

void registerFonts()
{
    // Both font files are registered, but the family comes from the first one that loads with a
    // family. If neither does, a fixed name is stored, which also stops retries.
    if (!loadedFamily().isEmpty())
        return;
    for (const char* file : {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0 && loadedFamily().isEmpty()) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                loadedFamily() = families.first();
        }
    }
    if (loadedFamily().isEmpty())
        loadedFamily() = QStringLiteral("Noto Sans Arabic");
}

// Fusion without icons on dialog buttons: beside Persian captions the
// desktop theme's icons crowd or cover the text.
class VarkulStyle : public QProxyStyle {
public:
    VarkulStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Returning 0 turns off icons on dialog button boxes.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // A button with the keyboard focus shows a ring, however the focus came
    // to it (Enter presses the focused button).
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The base control is drawn first and the ring over it, only for push and tool buttons
        // that have focus.
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && (option->state & State_HasFocus))
            drawFocusRing(option, painter);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && (option->state & State_HasFocus))
            drawFocusRing(option, painter);
    }

private:
    static void drawFocusRing(const QStyleOption* option, QPainter* painter)
    {
        // save and restore leave the painter as the base style expects for later drawing. The ring
        // is inset 2 px, with a 2 px pen and corner radius 3.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPen pen(focusRingColour(), 2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(2, 2, -2, -2), 3, 3);
        painter->restore();
    }
};

// Enter and Return press the focused push or tool button, on pages and in
// dialogs alike (a dialog's default button does not take the key from it).
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // KeypadModifier is ignored so the keypad's Enter works, while Shift+Enter or Ctrl+Return
        // pass through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Disabled or unfocused buttons and other button kinds (check boxes, radio buttons) are
        // left to normal handling.
        if (!button || !button->hasFocus() || !button->isEnabled()
            || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
            return false;
        button->click();
        // The key is consumed, so a dialog's default button does not also fire.
        return true;
    }
};

}  // namespace

QString persianFontFamily()
{
    registerFonts();
    return loadedFamily();
}

QFont persianFont(qreal pointSize, bool bold)
{
    QFont font;
    // Listed families act as fallbacks in order for glyphs the first lacks.
    font.setFamilies({persianFontFamily(), QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

void setupLook(QApplication& app)
{
    app.setApplicationName(QStringLiteral("Varkul"));
    app.setApplicationDisplayName(QString());
    app.setLayoutDirection(Qt::RightToLeft);
    // Skips a second style when one is already set; setStyle takes ownership.
    if (!dynamic_cast<VarkulStyle*>(app.style()))
        app.setStyle(new VarkulStyle);
    app.setFont(persianFont(9));
    // QPointer becomes null if the filter is deleted, so a later call installs a new one.
    static QPointer<EnterPressesButton> enter;
    if (!enter) {
        enter = new EnterPressesButton(&app);
        app.installEventFilter(enter);
    }

    static bool translated = false;
    if (!translated) {
        translated = true;
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* name : {"qtbase_fa"}) {
            auto* tr = new QTranslator(&app);
            // A translation that fails to load is deleted and not installed.
            if (tr->load(QString::fromLatin1(name), dir))
                app.installTranslator(tr);
            else
                delete tr;
        }
    }
}

// Wraps each "+digits" run in U+2066 and U+2069 so it keeps its own left-to-right order in
// right-to-left text. Example: "call +98912 now" has only "+98912" wrapped. In "+98-912" only
// "+98" is wrapped, and in "2+3" nothing is, because the '+' follows a digit.
QString isolateNumbers(const QString& text)
{
    const auto digit = [](QChar c) { return c.isDigit(); };  // ASCII, Persian and Arabic-Indic
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size();) {
        const bool startsNumber = text.at(i) == u'+' && i + 1 < text.size() && digit(text.at(i + 1))
                                  && (i == 0 || !digit(text.at(i - 1)));
        if (!startsNumber) {
            out += text.at(i++);
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && digit(text.at(end)))
            ++end;
        out += QChar(0x2066);
        out += QStringView(text).mid(i, end - i);
        out += QChar(0x2069);
        i = end;
    }
    return out;
}

}  // namespace varkul::ui
