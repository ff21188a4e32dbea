#include "PageParts.h"

#include "GroupListModel.h"
#include "MemberRules.h"
#include "ui/Look.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <memory>

namespace contacts {

QString& currentGroupName()
{
    static QString name;
    return name;
}

void bindGroupPicker(QComboBox* picker, varkul::GroupListModel* list)
{
    picker->setModel(list);
    picker->setModelColumn(list->gnameColumn());
    picker->setCurrentIndex(-1);
    picker->setMaxVisibleItems(16);
    // The shown name survives the list being closed and read again; a group
    // no longer listed after a read is forgotten.
    auto kept = std::make_shared<QString>();
    QObject::connect(list, &QAbstractItemModel::modelAboutToBeReset, picker, [picker, list, kept] {
        if (list->rowCount() > 0)
            *kept = pickedGroup(picker);
    });
    QObject::connect(list, &QAbstractItemModel::modelReset, picker, [picker, list, kept] {
        picker->setModelColumn(list->gnameColumn());
        const int row = kept->isEmpty() ? -1 : list->rowOfName(*kept);
        picker->setCurrentIndex(row);
        if (row < 0 && list->rowCount() > 0)
            kept->clear();
    });
}

QString pickedGroup(const QComboBox* picker)
{
    return picker->currentIndex() < 0 ? QString() : picker->currentText();
}

void paintEntryBox(QWidget* box, bool enabled)
{
    const QColor colour = enabled ? QColor(230, 242, 255) : QColor(255, 223, 223);
    QPalette pal = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, colour);
    box->setPalette(pal);
    box->setEnabled(enabled);
}

KeyKind kindOf(const QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return KeyKind::NoCharacter;
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut))
        return KeyKind::OtherCharacter;
    if (e->matches(QKeySequence::SelectAll))
        return KeyKind::NoCharacter;  // Ctrl+A selects the box's text
    const auto mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier))
        return KeyKind::NoCharacter;  // Alt combinations are the window's mnemonics
    const bool ctrl = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return ctrl ? KeyKind::OtherCharacter : KeyKind::Enter;
    if (key == Qt::Key_Backspace)
        return ctrl ? KeyKind::OtherCharacter : KeyKind::Backspace;
    const QString text = e->text();
    if (ctrl)
        return (!text.isEmpty() || (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)) ? KeyKind::OtherCharacter
                                                                                          : KeyKind::NoCharacter;
    if (text.isEmpty())
        return KeyKind::NoCharacter;
    const QChar c = text.at(0);
    if (isAnyDigit(c))
        return KeyKind::Digit;  // Persian and Arabic-Indic digits too
    if (c == u'+')
        return KeyKind::Plus;
    if (c.unicode() == 0x7F)
        return KeyKind::NoCharacter;  // Delete
    return KeyKind::OtherCharacter;
}

bool dateBoxKey(QLineEdit* box, const QKeyEvent* key, QWidget* next, bool anyKeyMovesOn)
{
    const KeyKind kind = kindOf(key);
    if (kind == KeyKind::NoCharacter || kind == KeyKind::Backspace)
        return false;
    const bool digit = kind == KeyKind::Digit;
    if (box->text().size() == 1 && (digit || anyKeyMovesOn)) {
        // The second key completes the box (a refused key adds nothing) and moves on.
        if (digit)
            box->insert(asciiDigits(key->text().left(1)));
        if (next) {
            next->setFocus(Qt::OtherFocusReason);
            // What is typed next replaces what the box held: a date is what the operator typed.
            if (auto* nextBox = qobject_cast<QLineEdit*>(next))
                nextBox->selectAll();
        }
        return true;
    }
    if (digit && key->text().at(0).unicode() > 0x7F) {
        // A Persian or Arabic-Indic digit goes in as an ASCII one.
        box->insert(asciiDigits(key->text().left(1)));
        return true;
    }
    return !digit;
}

namespace {

QString keptDigits(const QString& text, bool plusFirst)
{
    const QString ascii = asciiDigits(text);
    QString out;
    out.reserve(ascii.size());
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        const QChar c = ascii.at(i);
        if ((c >= u'0' && c <= u'9') || (plusFirst && c == u'+' && out.isEmpty() && i == 0))
            out.append(c);
    }
    return out;
}

}  // namespace

void keepDigits(QLineEdit* box, bool plusFirst)
{
    QObject::connect(box, &QLineEdit::textEdited, box, [box, plusFirst](const QString& text) {
        const QString clean = keptDigits(text, plusFirst);
        if (clean == text)
            return;
        const int cursor = int(keptDigits(text.left(box->cursorPosition()), plusFirst).size());
        box->setText(clean);
        box->setCursorPosition(std::min(cursor, int(clean.size())));
    });
}

namespace {

// Turns the digits as the box takes its text: one character for one, so the
// cursor stays where it was.
class AsciiDigitsValidator : public QValidator {
public:
    AsciiDigitsValidator(bool digitsOnly, QObject* parent) : QValidator(parent), digitsOnly_(digitsOnly) {}
    State validate(QString& input, int&) const override
    {
        input = asciiDigits(input);
        if (digitsOnly_ && std::any_of(input.cbegin(), input.cend(), [](QChar c) { return c < u'0' || c > u'9'; }))
            return Invalid;
        return Acceptable;
    }

private:
    bool digitsOnly_;
};

}  // namespace

void takeAsciiDigits(QLineEdit* box, bool digitsOnly)
{
    box->setValidator(new AsciiDigitsValidator(digitsOnly, box));
}

namespace {

// The spin box's own validator, after the digits were made ASCII.
class AsciiDigitsFirst : public QValidator {
public:
    AsciiDigitsFirst(const QValidator* own, QObject* parent) : QValidator(parent), own_(own) {}
    State validate(QString& input, int& pos) const override
    {
        input = asciiDigits(input);
        return own_ ? own_->validate(input, pos) : Acceptable;
    }
    void fixup(QString& input) const override
    {
        input = asciiDigits(input);
        if (own_)
            own_->fixup(input);
    }

private:
    QPointer<const QValidator> own_;
};

}  // namespace

void takeAsciiDigits(QAbstractSpinBox* box)
{
    if (auto* edit = box->findChild<QLineEdit*>())
        edit->setValidator(new AsciiDigitsFirst(edit->validator(), edit));
}

QLineEdit* dateBox(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(2);
    keepDigits(box, false);
    box->setFixedWidth(34);
    box->setAlignment(Qt::AlignCenter);
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

QLineEdit* yearBox(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(YearBoxText, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(6);
    box->setReadOnly(true);
    box->setFixedWidth(58);
    box->setAlignment(Qt::AlignCenter);
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

QLabel* caption(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    if (bold)
        label->setFont(varkul::ui::persianFont(9, true));
    // A leading colon belongs at the visual left end: lay the line out left to
    // right, where the colon then sits before the Persian run.
    if (text.trimmed().startsWith(u':'))
        label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace contacts
