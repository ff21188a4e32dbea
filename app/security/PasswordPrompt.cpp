/*
 * Provides the start-up password dialog TForm6 and the check that uses it. startupPasswordAccepted
 * reads the record and skips the dialog when no password is set. Otherwise it gives the record to
 * the dialog with setRecord, runs it modally, and then clears the record again. Each OK press runs
 * entryMatches and wipes the entry. A match accepts the dialog, and the fourth miss rejects it.
 * The caller reads the outcome through accepted(), which returns matched_.
 */
#include "PasswordPrompt.h"

#include "MemberRules.h"
#include "PageParts.h"
#include "Password.h"
#include "SecurityPage.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Pictures.h"

#include <QGuiApplication>
#include <QScreen>

using namespace varkul::security;

TForm6::TForm6(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form6"));
    setFixedSize(360, 180);
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setPixmap(varkul::ui::icon(QStringLiteral("tree-23")).pixmap(56, 56));
    Image1->setGeometry(width() - 76, 20, 56, 56);
    Label1 = new QLabel(kPromptText, this);
    Label1->setFont(varkul::ui::persianFont(10, true));
    Label1->setGeometry(20, 28, width() - 110, 30);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(varkul::ui::persianFont(10));
    Edit1->setGeometry(20, 82, width() - 40, 30);
    makePasswordBox(Edit1);
    contacts::takeAsciiDigits(Edit1);

    BitBtn1 = new QPushButton(QStringLiteral("تاييد"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("انصراف"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        b->setFont(varkul::ui::persianFont(9));
        b->setAutoDefault(false);
    }
    BitBtn1->setGeometry(width() - 130, 130, 110, 32);
    BitBtn2->setGeometry(20, 130, 110, 32);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm6::BitBtn1Click);
    // Resets counter_ so that every new dialog starts with no wrong entries.
    FormCreate();
}

void TForm6::FormCreate()
{
    counter_ = 0;
}

void TForm6::showEvent(QShowEvent* event)
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
    Edit1->setFocus();
}

// A Persian keyboard types Persian digits: the entry counts with them as ASCII
// digits too, as the set page stores them.
bool TForm6::entryMatches(QString& entry) const
{
    if (matches(record_, entry))
        return true;
    QString ascii = contacts::asciiDigits(entry);
    // The second check runs only when the conversion changed something. For example, Persian
    // digits typed for 123 are tried again as "123", and a pure ASCII entry is checked once.
    const bool matched = ascii != entry && matches(record_, ascii);
    wipe(ascii);
    return matched;
}

void TForm6::BitBtn1Click()
{
    QString entry = Edit1->text();
    matched_ = entryMatches(entry);
    wipe(entry);
    // The box is emptied after every check, so a wrong entry must be typed again in full.
    Edit1->clear();
    if (matched_) {
        accept();
        return;
    }
    varkul::ui::ShowMessage(kWrongPassword, this);
    Edit1->setFocus();
    // counter_ runs 1, 2, 3, 4 over wrong entries; the fourth shows the closing message and
    // rejects the dialog.
    if (++counter_ >= 4) {
        varkul::ui::ShowMessage(kClosing, this);
        reject();
    }
}

void TForm6::BitBtn2Click()
{
    QString entry = Edit1->text();
    // Cancel still checks what was typed. An empty box sets matched_ to false, but a matching
    // entry leaves accepted() true even though the dialog is rejected.
    matched_ = !entry.isEmpty() && entryMatches(entry);
    wipe(entry);
    Edit1->clear();
    reject();
}

namespace varkul::security {

bool startupPasswordAccepted(TForm6& prompt, const QString& folder)
{
    QString error;
    const std::optional<QString> record = readRecord(folder, &error);
    if (!record) {
        // A record that cannot be read, or is damaged, shows the error and stops start-up, without
        // offering a prompt.
        varkul::ui::ShowErrorBox(error);
        return false;
    }
    if (record->isEmpty())
        return true;
    prompt.setRecord(*record);
    prompt.exec();
    // The record is cleared once exec returns, so the dialog does not keep it while it lives.
    prompt.setRecord(QString());
    return prompt.accepted();
}

} // namespace varkul::security
