/*
 * Builds the security settings page that sets or removes the start-up password. makePasswordBox
 * sets up each password entry, both here and in the prompt. The page's two boxes pass through
 * eventFilter, which turns Return into moving focus or confirming, and refuses non-digit
 * characters. BitBtn14Click writes a hashed record when both entries agree. BitBtn28Click deletes
 * the record.
 */
#include "SecurityPage.h"

#include "MemberRules.h"
#include "PageParts.h"
#include "Password.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>

namespace varkul::security {

void makePasswordBox(QLineEdit* box)
{
    box->setEchoMode(QLineEdit::Password);
    // Entries are capped at kMaxLength, the same bound Password uses to tell clear-text records
    // from hashes.
    box->setMaxLength(kMaxLength);
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    box->setContextMenuPolicy(Qt::NoContextMenu);
    // Passwords are digits, so the box stays left-to-right on a right-to-left page.
    box->setLayoutDirection(Qt::LeftToRight);
}

SecurityPage::SecurityPage(const QString& folder, QWidget* parent)
    : Page(QStringLiteral("تنظيمات امنيتي"), parent), folder_(folder)
{
    setObjectName(QStringLiteral("SecurityPage"));
    auto* group = new QGroupBox(QStringLiteral("تعیین رمز ورود به برنامه"), this);
    group->setFont(varkul::ui::persianFont(10, true));
    group->setGeometry(120, contentRect().top() + 60, width() - 240, 230);

    const QFont plain = varkul::ui::persianFont(9);
    auto row = [&](const char* name, const QString& caption, int y) {
        auto* label = new QLabel(caption, group);
        label->setFont(plain);
        label->setGeometry(group->width() - 150, y, 130, 28);
        auto* box = new QLineEdit(group);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(plain);
        box->setGeometry(40, y, group->width() - 200, 28);
        makePasswordBox(box);
        contacts::takeAsciiDigits(box, true);
        // The page filters both boxes' keys, which eventFilter below relies on.
        box->installEventFilter(this);
        return box;
    };
    Edit69 = row("Edit69", QStringLiteral("رمز ورود  جديد"), 50);
    Edit70 = row("Edit70", QStringLiteral("تکرار رمز جديد"), 95);

    auto button = [&](const char* name, const QString& caption, int x) {
        auto* b = new QPushButton(caption, group);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(plain);
        b->setGeometry(x, 160, 130, 34);
        return b;
    };
    BitBtn14 = button("BitBtn14", QStringLiteral("تاييد"), group->width() - 170);
    BitBtn28 = button("BitBtn28", QStringLiteral("حذف رمز عبور"), 40);
    connect(BitBtn14, &QPushButton::clicked, this, &SecurityPage::BitBtn14Click);
    connect(BitBtn28, &QPushButton::clicked, this, &SecurityPage::BitBtn28Click);
}

bool SecurityPage::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Edit69 || watched == Edit70) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return in the first box moves to the repeat box. In the repeat box it confirms, as the
        // OK button does.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == Edit69)
                Edit70->setFocus();
            else
                BitBtn14Click();
            // Returning true consumes the key, so the box never sees it.
            return true;
        }
        const QString text = key->text();
        const bool character = !text.isEmpty() && text.at(0).isPrint();
        // A printable character other than a single digit accepted by isAnyDigit is refused with a
        // message and swallowed. Keys with no printable text, such as arrows or Backspace, pass
        // through.
        if (character && !(text.size() == 1 && contacts::isAnyDigit(text.at(0)))) {
            varkul::ui::ShowMessage(kDigitsOnly, this);
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void SecurityPage::BitBtn14Click()
{
    // Both entries are turned into ASCII digits before comparing and storing. This way a password
    // typed in Persian digits is stored in the same form the prompt tries second.
    QString first = contacts::asciiDigits(Edit69->text());
    QString second = contacts::asciiDigits(Edit70->text());
    // Entries made only of spaces count as empty.
    if (first.trimmed().isEmpty() || second.trimmed().isEmpty())
        varkul::ui::ShowMessage(kEnterBoth, this);
    else if (first != second)
        varkul::ui::ShowMessage(kMismatch, this);
    else
        varkul::ui::ShowMessage(writeRecord(folder_, first) ? kDone : kWriteFailed, this);
    // Both copies are wiped and both boxes cleared on every path, including mismatch and failed
    // writes.
    wipe(first);
    wipe(second);
    Edit69->clear();
    Edit70->clear();
}

void SecurityPage::BitBtn28Click()
{
    removeRecord(folder_);
    // removeRecord reports nothing, so this message appears whether or not a record existed.
    varkul::ui::ShowMessage(kDone, this);
}

} // namespace varkul::security
