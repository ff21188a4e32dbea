// The password prompt of an SMS-centre account: a password box (echo hidden)
// and a checkbox to keep the password in the desktop's secret store (off and
// disabled where there is no store).
#pragma once

#include "SmppPasswords.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace varkul::modem {

extern const QString kSmppPasswordTitle;   // the dialog's caption
extern const QString kSmppKeepPassword;    // the checkbox's caption

class SmppPasswordDialog : public QDialog {
    Q_OBJECT
public:
    SmppPasswordDialog(const SmppAccount& account, bool canKeep, QWidget* parent = nullptr);

    QLabel* accountLabel = nullptr;
    QLineEdit* passwordBox = nullptr;
    QCheckBox* keepBox = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    // Shows the dialog modally; nullopt when it was cancelled.
    static std::optional<PasswordAnswer> ask(const SmppAccount& account, bool canKeep, QWidget* parent);
    // An Ask for SmppPasswords that shows this dialog over parent.
    static SmppPasswords::Ask asker(QWidget* parent);
};

}  // namespace varkul::modem
