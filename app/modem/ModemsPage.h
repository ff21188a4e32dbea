// The modems page ("مودم های دیگر"): every modem a send may use. Its first
// row is the first modem (the connection page's): there only its interval
// and daily limit are edited; it is connected, disconnected and never removed
// on the connection page. The other rows are the modem bank (port, interval,
// daily limit, state, signal, messages sent today): the page adds, edits and
// removes entries, connects and disconnects them one or all, and searches the
// ports for modems that are neither the first modem nor listed. An entry may
// be an SMS centre (an SMPP parameter in the port box): its password is asked
// when it connects, and its state shows how it is bound.
#pragma once

#include "ModemBank.h"
#include "ui/Page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>

class TForm2;
namespace varkul::ui {
class FormMainBase;
}

namespace varkul::modem {

// Column captions of the list, and state texts.
extern const QString kModemStateConnected;
extern const QString kModemStateConnecting;
extern const QString kModemStateDisconnected;
extern const QString kModemsFound;       // "%1 modems found and listed"
extern const QString kModemLostNote;     // "%1" the port

class ModemsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Uses the main window's Timer3 (device refresh) and its search box (Form2).
    ModemsPage(varkul::ui::FormMainBase& main, ModemBank& bank, QWidget* parent = nullptr);

    QTableWidget* modemTable = nullptr;   // one row a modem, the first modem first
    QLineEdit* teModemPort = nullptr;     // "PORT, SPEED", or an SMPP parameter
    QComboBox* cmbModemMode = nullptr;
    QComboBox* cmbModemProtocol = nullptr;
    QLineEdit* teModemPin = nullptr;
    QSpinBox* seInterval = nullptr;       // seconds between two messages
    QSpinBox* seDailyLimit = nullptr;     // messages per SIM a day; 0 none
    QPushButton* btnAddModem = nullptr;
    QPushButton* btnSaveModem = nullptr;
    QPushButton* btnRemoveModem = nullptr;
    QPushButton* btnConnectModem = nullptr;
    QPushButton* btnDisconnectModem = nullptr;
    QPushButton* btnConnectAll = nullptr;
    QPushButton* btnDisconnectAll = nullptr;
    QPushButton* btnSearchModems = nullptr;
    QLabel* noteLabel = nullptr;          // the last note: lines skipped, a modem lost

    // Messages the SIM (its IMSI, else the port) sent today; unset: the column stays empty.
    std::function<qint64(const QString& simKey)> sentToday;

    // Reads "modems.txt" into the bank; skipped lines show in noteLabel.
    void loadList();
    // Fills the table from the bank.
    void showBank();

    void btnAddModemClick();
    void btnSaveModemClick();
    void btnRemoveModemClick();
    void btnConnectModemClick();
    void btnDisconnectModemClick();
    void btnConnectAllClick();
    void btnDisconnectAllClick();
    void btnSearchModemsClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    BankModem editedModem() const;
    void showSelected();
    void showRow(int i);
    void setBusy(bool busy);
    void note(const QString& text);
    // The bank index of the selected row: -1 the first modem, -2 none.
    int selected() const;
    int listedSelection();

    varkul::ui::FormMainBase& main_;
    ModemBank& bank_;
    bool busy_ = false;
};

}  // namespace varkul::modem
