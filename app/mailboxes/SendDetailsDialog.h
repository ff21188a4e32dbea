// The details of one send on the sent-messages page: its recipients with their
// states, the counts at the top, a filter by state, the export to CSV and a
// resend to those who did not get the message (as a group of its own).
#pragma once

#include "RecipientModel.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace varkul::mailboxes {

class SendDetailsDialog : public QDialog {
    Q_OBJECT
public:
    SendDetailsDialog(Store& store, qint64 send, QWidget* parent = nullptr);

    // The counts line: sent, delivered, not delivered, pending, not sent.
    static QString countsText(const RecipientCounts& c);

    QLabel* countsLabel = nullptr;
    QComboBox* stateFilter = nullptr;   // all, then each state
    QTableView* grid = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* resendButton = nullptr;
    RecipientModel* model = nullptr;

    // Given the name of the group made of those not delivered.
    std::function<void(const QString& gname)> resendToGroup;
    // Asks for the CSV file's path (empty: cancelled); a file dialog when unset.
    std::function<QString()> askCsvPath;

    void filterChanged();
    void exportClick();
    void resendClick();

private:
    Store& store_;
    qint64 send_;
};

}  // namespace varkul::mailboxes
