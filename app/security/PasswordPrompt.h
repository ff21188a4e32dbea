// The password prompt: asked once, at the main window's first showing, when a start-up
// password is set. Four wrong entries close it; the entry is wiped after every check.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;   // "تاييد"
    QPushButton* BitBtn2 = nullptr;   // "انصراف"

    // The record the entries are checked against (set before showing).
    void setRecord(const QString& record) { record_ = record; }
    // Whether the last check (OK, or the entry present at cancel) matched.
    bool accepted() const { return matched_; }
    int wrongEntries() const { return counter_; }

    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool entryMatches(QString& entry) const;
    QString record_;
    bool matched_ = false;
    int counter_ = 0;
};

namespace varkul::security {
// The start-up check: reads the record of folder; when a password is set, shows the
// prompt modally. True when the application goes on. A record that exists but cannot
// be read shows the file error and counts as a refusal.
bool startupPasswordAccepted(TForm6& prompt, const QString& folder);
} // namespace varkul::security
