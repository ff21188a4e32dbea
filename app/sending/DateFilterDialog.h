// The date filter dialog: the month and day a group send is limited to, on
// the birthday row (Edit10 day, Edit11 month) or the contract row (Edit15
// day, Edit14 month). Created once at start and shown modally by the sending
// page when its date-filter box is ticked. The boxes keep their texts after
// the dialog closes; the sending page reads them when Send is pressed.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    QRadioButton* RadioButton1 = nullptr;  // birthday row, selected at start
    QRadioButton* RadioButton2 = nullptr;  // contract row
    QLineEdit* Edit10 = nullptr;  // birthday day
    QLineEdit* Edit11 = nullptr;  // birthday month
    QLineEdit* Edit12 = nullptr;  // birthday year, read-only "13 X X"
    QLineEdit* Edit15 = nullptr;  // contract day
    QLineEdit* Edit14 = nullptr;  // contract month
    QLineEdit* Edit13 = nullptr;  // contract year, read-only "13 X X"
    QPushButton* BitBtn1 = nullptr;  // "تایید"
    QPushButton* BitBtn2 = nullptr;  // "انصراف"

    // Set when valid values were confirmed in the current showing.
    bool FilterConfirmed = false;

    // The row the operator chose and its two-digit texts.
    bool birthdaySelected() const { return RadioButton1->isChecked(); }
    QString month() const { return birthdaySelected() ? Edit11->text() : Edit14->text(); }
    QString day() const { return birthdaySelected() ? Edit10->text() : Edit15->text(); }

    // --- handlers -------------------------------------------------------------
    void FormShow();
    void RadioButton1Click();
    void RadioButton2Click();
    // Key filters of the day and month boxes; true: the key is discarded.
    bool Edit10KeyPress(const QKeyEvent* key);
    bool Edit11KeyPress(const QKeyEvent* key);
    bool Edit15KeyPress(const QKeyEvent* key);
    bool Edit14KeyPress(const QKeyEvent* key);
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseRow(bool birthday);
    bool confirmRow(QLineEdit* month, QLineEdit* day, const QString& incomplete, const QString& invalid);
};
