#pragma once
// The define-groups page: a new group's name and its store button; the member
// entry boxes with their check boxes; the group picker, its choose button, the
// member-count caption and the read-only member grid.

#include "MemberGrid.h"
#include "MemberTableModel.h"
#include "MemberRules.h"
#include "ui/Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace varkul {
class Store;
}

namespace contacts {

class DefineGroupsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit DefineGroupsPage(varkul::Store& store, QWidget* parent = nullptr);

    // New group
    QLineEdit* Edit4 = nullptr;        // name of the new group, at most 50 characters
    QPushButton* BitBtn7 = nullptr;    // store the new group

    // Member entry
    QCheckBox* CheckBox2 = nullptr;    // name
    QCheckBox* CheckBox3 = nullptr;    // family name
    QCheckBox* CheckBox4 = nullptr;    // birthday
    QCheckBox* CheckBox5 = nullptr;    // second date
    QLineEdit* Edit5 = nullptr;        // name
    QLineEdit* Edit6 = nullptr;        // family name
    QLineEdit* Edit10 = nullptr;       // birthday day
    QLineEdit* Edit11 = nullptr;       // birthday month
    QLineEdit* Edit12 = nullptr;       // birthday year, "13 X X"
    QLineEdit* Edit15 = nullptr;       // second date day
    QLineEdit* Edit14 = nullptr;       // second date month
    QLineEdit* Edit13 = nullptr;       // second date year, "13 X X"
    QLineEdit* Edit7 = nullptr;        // mobile number
    QToolButton* SpeedButton15 = nullptr;  // paste into the mobile box
    QPushButton* BitBtn3 = nullptr;    // add the member

    // Group choice and members
    QComboBox* DBLookupComboBox3 = nullptr;
    QPushButton* BitBtn8 = nullptr;    // choose
    QLabel* Label46 = nullptr;         // member-count caption
    MemberGrid* DBGrid1 = nullptr;
    MemberTableModel* ADOTable1 = nullptr;  // the entry view

    // --- handlers -------------------------------------------------------------
    void BitBtn7Click();   // create group
    void BitBtn8Click();   // choose group
    void BitBtn3Click();   // add member
    void SpeedButton15Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    // Key handlers: true when the key is discarded.
    bool Edit5KeyPress(QKeyEvent* key);
    bool Edit6KeyPress(QKeyEvent* key);
    bool Edit7KeyPress(QKeyEvent* key);
    bool Edit10KeyPress(QKeyEvent* key);
    bool Edit11KeyPress(QKeyEvent* key);
    bool Edit14KeyPress(QKeyEvent* key);
    bool Edit15KeyPress(QKeyEvent* key);
    bool Edit12KeyPress(QKeyEvent* key);
    bool Edit13KeyPress(QKeyEvent* key);
    void Edit10Click();
    void Edit11Click();
    void Edit14Click();
    void Edit15Click();
    void Edit12Click();
    void Edit13Click();
    // Clears the count caption when the entry view closes.
    void ADOTable1BeforeClose();

    // Closes the entry view (the main window's page change does this).
    void closeMemberView();
    // What the entry boxes hold.
    MemberEntry entry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // Day and month boxes: digits and backspace only; a second key moves on to `next`.
    QWidget* firstEnabled(std::initializer_list<QWidget*> boxes) const;
    void focusAfterAdd();
    // Ctrl+V in the number, day and month boxes: inserts the clipboard's digits
    // (Persian and Arabic-Indic ones as ASCII) and, in the number box, its plus signs.
    void pasteDigits(QLineEdit* box);

    varkul::Store& store_;
};

}  // namespace contacts
