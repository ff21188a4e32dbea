// The security page ("تنظيمات امنيتي"): sets (BitBtn14) and removes (BitBtn28) the
// start-up password. Both boxes take digits only, at most 30, shown as "*".
#pragma once

#include "ui/Page.h"

#include <QLineEdit>
#include <QPushButton>

namespace varkul::security {

class SecurityPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // folder: where the record lives (the program folder).
    explicit SecurityPage(const QString& folder, QWidget* parent = nullptr);

    QLineEdit* Edit69 = nullptr;   // new password
    QLineEdit* Edit70 = nullptr;   // new password again
    QPushButton* BitBtn14 = nullptr;
    QPushButton* BitBtn28 = nullptr;

    void BitBtn14Click();
    void BitBtn28Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString folder_;
};

// A masked entry box: "*" for each character, at most 30, nothing in the clipboard.
void makePasswordBox(QLineEdit* box);

} // namespace varkul::security
