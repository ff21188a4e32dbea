// The page "ارسال زمان بندی شده": the scheduled sends of the program folder,
// with the last run's result and the next run's time; adds, edits, removes and
// switches entries, and installs the systemd user timer that runs them while
// the window is closed. While the window is open it holds the program folder,
// so it runs the due entries itself, each as a press of Send (the progress
// dialog shows it), never beside another send.
#pragma once

#include "Schedule.h"
#include "ScheduleRequest.h"
#include "ui/Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <optional>

namespace varkul {
class Store;
}

namespace varkul::schedule {

class ScheduledSendsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit ScheduledSendsPage(Store& store, QWidget* parent = nullptr);

    QTableWidget* scheduleTable = nullptr;  // one row an entry
    QRadioButton* rbOnce = nullptr;         // "یک بار در"
    QRadioButton* rbDaily = nullptr;        // "هر روز ساعت"
    QLineEdit* teWhen = nullptr;            // "YYYY/MM/DD HH:MM" or "HH:MM"
    QComboBox* cmbMode = nullptr;           // number, group, all groups, range
    QLineEdit* teTarget = nullptr;          // the number, the group, "START-END"
    QComboBox* cmbDayFilter = nullptr;      // none, the day's birthdays, the day's contracts
    QLineEdit* tePort = nullptr;            // "PORT, SPEED" (empty: the first modem)
    QPlainTextEdit* tmText = nullptr;
    QCheckBox* cbEnabled = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnSwitch = nullptr;
    QPushButton* btnInstall = nullptr;
    QLabel* noteLabel = nullptr;
    QTimer* dueTimer = nullptr;             // runs the due entries while the window is open

    // --- seams -----------------------------------------------------------------
    // The clock [the machine's].
    std::function<QDateTime()> clock;
    // Whether a send is under way (a due entry then waits) [never].
    std::function<bool()> sending;
    // Sends a request as a press of Send does; how it ended [nothing is sent].
    std::function<Outcome(const sending::SendRequest&)> send;
    // The first modem's connection parameter, offered for new entries.
    std::function<QString()> firstModem;
    // Installs the user timer; false with a message [SystemdUnits for varkul-cli
    // beside the program].
    std::function<bool(QString* message)> installTimer;

    // Reads the entries again (when the page is shown).
    void reload();
    // Fills the editor from a request of the sending page, as a new entry.
    void offerRequest(const sending::SendRequest& request);
    // Runs the entries that are due now, unless a send is under way.
    void runDueNow();

    void btnAddClick();
    void btnSaveClick();
    void btnRemoveClick();
    void btnSwitchClick();
    void btnInstallClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool attach();
    void selectionChanged();
    // The mode and target of base_ in the editor.
    void showTarget();
    // The entry the editor describes (on top of `base`); nullopt after a message.
    std::optional<Entry> editedEntry(const Entry& base);
    std::optional<qint64> selectedId() const;
    QDateTime now() const;

    Store& store_;
    ScheduleTable table_;
    bool attached_ = false;
    bool running_ = false;
    // What the editor keeps of a request or entry beyond its fields (error
    // control, control settings, other options).
    sending::SendRequest base_;
    QStringList otherArgs_;
};

}  // namespace varkul::schedule
