#include "Look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace varkul::ui {

namespace {

QString& loadedFamily()
{
    static QString family;
    return family;
}

void registerFonts()
{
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
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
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
    if (!dynamic_cast<VarkulStyle*>(app.style()))
        app.setStyle(new VarkulStyle);
    app.setFont(persianFont(9));

    static bool translated = false;
    if (!translated) {
        translated = true;
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* name : {"qtbase_fa"}) {
            auto* tr = new QTranslator(&app);
            if (tr->load(QString::fromLatin1(name), dir))
                app.installTranslator(tr);
            else
                delete tr;
        }
    }
}

}  // namespace varkul::ui
