/*
 * A modal, right-to-left prompt for one SMS-centre account's password. The constructor builds the
 * widgets and links OK to the password box, so OK can only be pressed while the box holds text.
 * ask runs the dialog with exec, reads the password and the keep checkbox, wipes the box and
 * deletes the dialog. asker wraps ask as the Ask callback that SmppPasswords calls when neither
 * memory nor the secret store holds a password.
 */
#include "SmppPasswordDialog.h"

#include "PageParts.h"
#include "smpp/SmppParams.h"
#include "ui/Look.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace varkul::modem {

// Defined here and declared extern in the header, so code outside the dialog can find the dialog
// and its checkbox by these exact captions.
const QString kSmppPasswordTitle = QStringLiteral("رمز عبور مرکز پیام");
const QString kSmppKeepPassword = QStringLiteral("ذخیره در گنجینه رمزهای میزکار");

SmppPasswordDialog::SmppPasswordDialog(const SmppAccount& account, bool canKeep, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SmppPasswordDialog"));
    setWindowTitle(kSmppPasswordTitle);
    setLayoutDirection(Qt::RightToLeft);
    setModal(true);
    const QFont plain = varkul::ui::persianFont(9);
    setFont(plain);

    auto* prompt = new QLabel(QStringLiteral("رمز عبور حساب زیر را بنویسید:"), this);
    // The account reads left to right inside the right-to-left dialog.
    accountLabel = new QLabel(account.text(), this);
    accountLabel->setObjectName(QStringLiteral("accountLabel"));
    accountLabel->setLayoutDirection(Qt::LeftToRight);
    accountLabel->setAlignment(Qt::AlignCenter);
    accountLabel->setTextFormat(Qt::PlainText);

    passwordBox = new QLineEdit(this);
    passwordBox->setObjectName(QStringLiteral("passwordBox"));
    passwordBox->setEchoMode(QLineEdit::Password);
    passwordBox->setLayoutDirection(Qt::LeftToRight);
    // The box refuses input beyond the SMPP engine's password limit, so an accepted password never
    // exceeds what the engine takes.
    passwordBox->setMaxLength(varkul::engine::smpp::kMaxPasswordLength);
    passwordBox->setMinimumWidth(220);
    // Digits typed on a Persian keyboard count as the ASCII digits the centre knows.
    contacts::takeAsciiDigits(passwordBox);
    passwordBox->setAccessibleName(kSmppPasswordTitle);

    keepBox = new QCheckBox(kSmppKeepPassword, this);
    keepBox->setObjectName(QStringLiteral("keepBox"));
    // Keep always starts unticked, even where a store exists, so a password reaches the keyring
    // only when the operator ticks the box.
    keepBox->setChecked(false);
    keepBox->setEnabled(canKeep);
    if (!canKeep)
        keepBox->setToolTip(QStringLiteral("گنجینه رمزهای میزکار در دسترس نیست"));

    btnOk = new QPushButton(QStringLiteral("تایید"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // OK stays disabled until the textChanged hook below sees a non-empty password; clearing the
    // box disables it again.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("انصراف"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(passwordBox, &QLineEdit::textChanged, this, [this](const QString& t) { btnOk->setEnabled(!t.isEmpty()); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 14, 16, 12);
    box->setSpacing(10);
    box->addWidget(prompt);
    box->addWidget(accountLabel);
    box->addWidget(passwordBox);
    box->addWidget(keepBox);
    box->addLayout(buttons);
    // Focus is asked for before the dialog is shown, and it takes effect once exec shows it.
    passwordBox->setFocus();
}

std::optional<PasswordAnswer> SmppPasswordDialog::ask(const SmppAccount& account, bool canKeep, QWidget* parent)
{
    // exec runs a nested event loop, and during that loop the parent, which owns the dialog, may
    // be destroyed; the QPointer then turns null and ask returns nullopt instead of touching a
    // deleted object.
    QPointer<SmppPasswordDialog> dialog = new SmppPasswordDialog(account, canKeep, parent);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    std::optional<PasswordAnswer> answer;
    // Both conditions are needed: a cancel gives nullopt, and an empty box also gives nullopt even
    // if the dialog was accepted some other way.
    if (accepted && !dialog->passwordBox->text().isEmpty())
        answer = PasswordAnswer{dialog->passwordBox->text(), dialog->keepBox->isChecked()};
    // The box's text does not outlive the dialog.
    dialog->passwordBox->clear();
    delete dialog;
    return answer;
}

SmppPasswords::Ask SmppPasswordDialog::asker(QWidget* parent)
{
    // The Ask may run long after it was made, when parent may already be gone; the QPointer then
    // yields null, and the dialog opens without a parent instead of over a deleted widget.
    QPointer<QWidget> owner = parent;
    return [owner](const SmppAccount& account, bool canKeep) { return ask(account, canKeep, owner.data()); };
}

}  // namespace varkul::modem
