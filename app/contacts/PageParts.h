#pragma once
// Pieces the two group pages share: the current group name, group pickers over
// the shared group list, the entry-box colours and colon-led captions.

#include <QString>

class QAbstractSpinBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QLabel;
class QWidget;

namespace varkul {
class GroupListModel;
}

namespace contacts {

// Name of the group chosen last with either page's choose button. Kept until
// the next choice; closing a member view does not clear it.
QString& currentGroupName();

// Binds a picker to the shared group list: lists and keys the groups by
// `gname`, starts with no group shown, and keeps the shown group across
// re-reads of the list while that group is still listed.
void bindGroupPicker(QComboBox* picker, varkul::GroupListModel* list);

// The group name a picker shows, empty when none.
QString pickedGroup(const QComboBox* picker);

// Light blue when enabled, light pink when disabled.
void paintEntryBox(QWidget* box, bool enabled);

enum class KeyKind { NoCharacter, Digit, Plus, Backspace, Enter, OtherCharacter };

// How a key press counts for the entry boxes' filters: keys that type no
// character (arrows, Home, Tab, F-keys, and Ctrl+A, which selects the box's
// text) pass untouched; everything else typed with
// Ctrl (the paste combination among them) and the paste keys count as refused
// characters.
KeyKind kindOf(const QKeyEvent* e);

// Key filter of a two-digit day or month box: only digits and backspace are
// typed. When the box already holds one character, a digit completes it and
// the focus moves to next (a next box has its text selected, so that typing
// replaces it); with anyKeyMovesOn a refused key moves on too (adding
// nothing). Returns true when the key is to be discarded.
bool dateBoxKey(QLineEdit* box, const QKeyEvent* key, QWidget* next, bool anyKeyMovesOn);

// Whatever reaches a number box by any way (typed, pasted from the menu or the
// keyboard, dropped) is kept as ASCII digits: Persian and Arabic-Indic digits
// become ASCII ones and other characters are dropped; with plusFirst a "+" may
// open the text.
void keepDigits(QLineEdit* box, bool plusFirst);

// For boxes whose other characters are judged later (the send parameters, the
// font size, the port, PIN, message-centre and dialled numbers, the calculator's
// figures, the password prompt): Persian and Arabic-Indic digits become ASCII
// ones however they reach the box (typed, pasted, dropped or set), before any
// signal of the box reports the text; every other character stays as it is.
// With digitsOnly, a change that would bring in anything but digits is refused
// whole (the password boxes of the security page).
void takeAsciiDigits(QLineEdit* box, bool digitsOnly = false);
// The same for a spin box: its digits become ASCII before it judges the text.
void takeAsciiDigits(QAbstractSpinBox* box);

// A two-character day or month box (digits only, see keepDigits), and a
// read-only year box showing "13 X X".
QLineEdit* dateBox(const char* name, QWidget* parent);
QLineEdit* yearBox(const char* name, QWidget* parent);

// A caption; one that opens with a colon keeps the colon at its visual left end.
QLabel* caption(const QString& text, QWidget* parent, bool bold = false);

}  // namespace contacts
