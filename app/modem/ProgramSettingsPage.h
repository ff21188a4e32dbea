// The program settings page: concatenation, report deletion, the send
// parameters (timeout, interval, retries, validity) and the message-centre
// number with its save button. Every run starts from the defaults; nothing
// here is stored. The option handlers and the send-parameter push are in
// `options` (ModemOptions), which the sending and SIM credit pages bind
// their own boxes to.
#pragma once

#include "ModemOptions.h"

#include "ui/Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace varkul::ui {
class FormMainBase;
}

namespace varkul::modem {

class ConnectionPage;

// Entries of cmbSMSValidity; SMSValidity is the position + 1.
QStringList validityEntries();

class ProgramSettingsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Pushes to the main window's modem control; the message-centre box is
    // handed to the connection page, whose refresh step fills it and whose
    // SpeedButton9Click saves it.
    ProgramSettingsPage(varkul::ui::FormMainBase& main, ConnectionPage& connection, QWidget* parent = nullptr);

    QCheckBox* cbConcatenatedSMS = nullptr;  // ticked
    QCheckBox* cbDeleteAllReport = nullptr;  // not ticked
    QLineEdit* teSendTimeout = nullptr;      // "28"
    QLineEdit* teSendInterval = nullptr;     // "1"
    QLineEdit* teSendRetryTimes = nullptr;   // "1"
    QComboBox* cmbSMSValidity = nullptr;     // "Max Time"
    QLineEdit* teSMSC = nullptr;             // filled from the device
    QToolButton* SpeedButton9 = nullptr;     // save the message centre

    ModemOptions* options = nullptr;
};

}  // namespace varkul::modem
