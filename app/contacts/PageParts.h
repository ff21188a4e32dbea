#pragma once
// Pieces the two group pages share: the current group name, group pickers over
// the shared group list, the entry-box colours and colon-led captions.

#include <QString>

class QComboBox;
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

// A caption; one that opens with a colon keeps the colon at its visual left end.
QLabel* caption(const QString& text, QWidget* parent, bool bold = false);

}  // namespace contacts
