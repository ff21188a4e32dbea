// The update links dialog ("UPDATE"): the latest version, the latest notice and the
// web site, each opened in the web page's browser (the help while no site is set).
#pragma once

#include <QDialog>
#include <QPushButton>

namespace varkul::ui {
class FormMainBase;
}
namespace varkul::web {
class WebPage;
}

class TForm5 : public QDialog {
    Q_OBJECT
public:
    // `main`: the window it is centred on, whose web page the links open in.
    explicit TForm5(varkul::ui::FormMainBase* main = nullptr, QWidget* parent = nullptr);

    // The web page the links open in; the main window's when left null.
    varkul::web::WebPage* webPage = nullptr;

    QPushButton* BitBtn1 = nullptr;   // "دانلود آخرين نسخه"
    QPushButton* BitBtn2 = nullptr;   // "دريافت فايل آخرين اطلاعيه"
    QPushButton* BitBtn3 = nullptr;   // "ورود به وب سايت گروه"

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    varkul::ui::FormMainBase* main_ = nullptr;
    varkul::web::WebPage* page() const;
    // A download link: the browser fetches it where it is; without a site the web
    // page shows the help instead.
    void openDownload(const QString& path);
};
