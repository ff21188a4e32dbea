// The credit calculator ("محاسبه اعتبار لازم جهت ارسال بعدی"): the Rial a SIM needs to
// send one message to every member of a group. Opened modally (showCreditCalculator).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

class TKylixSMS;
namespace varkul {
class Store;
}
namespace varkul::ui {
class FormMainBase;
struct Windows;
}

class TForm9 : public QDialog {
    Q_OBJECT
public:
    // `main`: the window it is centred on, whose database and modem control it uses.
    explicit TForm9(varkul::ui::FormMainBase* main = nullptr, QWidget* parent = nullptr);

    // The groups database and the modem control; the main window's when left null.
    varkul::Store* store = nullptr;
    TKylixSMS* control = nullptr;

    QLineEdit* Edit1 = nullptr;                 // price per message part, Rial
    QComboBox* DBLookupComboBox1 = nullptr;     // the group, from the shared group list
    QRadioButton* RadioButton1 = nullptr;       // part count typed in
    QLineEdit* Edit2 = nullptr;                 // part count
    QRadioButton* RadioButton2 = nullptr;       // part count from a sample text
    QLabel* tlSMSCoding = nullptr;              // coding information of the sample
    QPlainTextEdit* tmSMSText = nullptr;        // sample text
    QPushButton* BitBtn1 = nullptr;             // "محاسبه"
    QLineEdit* Edit3 = nullptr;                 // result, Rial

    void FormShow();
    void FormClose();
    void Edit2Enter();
    void RadioButton1Click();
    void RadioButton2Click();
    void tmSMSTextEnter();
    void tmSMSTextChange();
    void BitBtn1Click();

    // Whether the sample box is drawn grey (manual part count) or white.
    bool sampleGrey() const { return sampleGrey_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    varkul::ui::FormMainBase* main_ = nullptr;
    varkul::Store* theStore() const;
    TKylixSMS* theControl() const;
    void setSampleGrey(bool grey);
    bool sampleGrey_ = true;
};

namespace varkul::calculator {
// Opens the application's credit calculator (windows.Form9) modally, centred on
// the main window.
void showCreditCalculator(const varkul::ui::Windows& windows);
} // namespace varkul::calculator
