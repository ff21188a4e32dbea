#pragma once
// The edit-groups page: deleting a group, and the editable member grid of the
// chosen group with its three single-button navigators (edit, store, delete).

#include "MemberGrid.h"
#include "MemberTableModel.h"
#include "ui/Page.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace varkul {
class Store;
}

namespace contacts {

class EditGroupsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit EditGroupsPage(varkul::Store& store, QWidget* parent = nullptr);

    // Delete a group
    QComboBox* DBLookupComboBox4 = nullptr;
    QPushButton* BitBtn5 = nullptr;    // delete

    // Edit members
    QComboBox* DBLookupComboBox2 = nullptr;
    QPushButton* BitBtn6 = nullptr;    // choose
    QLabel* Label56 = nullptr;         // member-count caption
    MemberGrid* DBGrid2 = nullptr;
    QToolButton* DBNavigator1 = nullptr;  // put the current row into edit mode
    QToolButton* DBNavigator2 = nullptr;  // store the pending edit
    QToolButton* DBNavigator3 = nullptr;  // delete the current row
    MemberTableModel* ADOTable4 = nullptr;  // the edit view
    QPushButton* btnImportMembers = nullptr;  // members from a file into the picked group
    QPushButton* btnExportMembers = nullptr;  // the picked group's members to CSV

    // --- handlers -------------------------------------------------------------
    void BitBtn5Click();   // delete group
    void BitBtn6Click();   // choose group
    void DBNavigator1Click();
    void DBNavigator2Click();
    void DBNavigator3Click();
    void ADOTable4BeforeClose();
    void btnImportMembersClick();
    void btnExportMembersClick();
    // Writes the picked group's members to path as CSV; false (reported) on failure.
    bool exportMembers(const QString& path);

    // Closes the edit view (the main window's page change does this). A pending
    // change is stored first; one the table refuses is reported and dropped.
    void closeMemberView();

private:
    void updateNavigators();
    int currentRow() const;
    // The member-count caption of the chosen group, from the view's count.
    void showCount();

    varkul::Store& store_;
    QString chosenGroup_;  // the group the edit view shows
};

}  // namespace contacts
