// The web page ("تماس با شرکت"): an embedded browser (wbMain) with an address box
// (ComboBox3) and GO / STOP / REFRESH. Links to the site open the help manual while
// no site address is set, with a line saying so.
#pragma once

#include "ui/Page.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

class QWebEngineView;

namespace varkul::ui {
class FormMainBase;
}

namespace varkul::web {

class WebPage : public varkul::ui::Page {
    Q_OBJECT
public:
    WebPage(varkul::ui::FormMainBase& main, const QString& folder, QWidget* parent = nullptr);

    QComboBox* ComboBox3 = nullptr;      // address box, editable, no preset entries
    QToolButton* SpeedButton11 = nullptr;   // GO
    QToolButton* SpeedButton12 = nullptr;   // STOP
    QToolButton* SpeedButton13 = nullptr;   // REFRESH
    QLabel* noSiteLabel = nullptr;       // shown while the help stands in for the site
    QLabel* unreachableLabel = nullptr;  // shown when a page of the site did not load; offers the help
    // The browser, made when the page first needs it (the engine starts then).
    QWebEngineView* wbMain = nullptr;
    QWebEngineView* browser();

    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();

    // Navigates to site address + path; the help manual while no site is set.
    void navigateSite(const QString& path);
    // Opens the help manual.
    void showHelp();
    // Whether a site address is set (otherwise site links show the help).
    bool siteSet() const;
    // The page becomes current (and the web-visited flag is set).
    void makeCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load(const QUrl& url);
    varkul::ui::FormMainBase& main_;
    QString folder_;
};

} // namespace varkul::web
