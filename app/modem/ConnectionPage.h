// The connection page: connection settings (mode, protocol, port, PIN,
// port search) and the device information the modem reports. It shows the
// modem session (ModemSession) and passes the operator's clicks to it: the
// session connects by the named port or by the port search, refreshes the
// device information (also every 60 s from Timer3), sets the device clock and
// the message-centre number. The page drives the wait box, the hardware
// search box, the navigation tree and the header strip's gauges and activity
// marker (Timer1).
//
// Connected state: btnConnect is disabled exactly while the session is
// connected (connected()).
//
// An SMS centre is named in the port box by its SMPP parameter
// ("smpp://SYSTEM_ID@HOST:PORT?..."): Connect binds to it after taking its
// password (remembered in this run, from the desktop's secret store, else
// asked); no port search runs, and mode, protocol and PIN do not apply.
#pragma once

#include "ModemSession.h"
#include "SmppPasswords.h"
#include "ui/Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

class TForm2;
namespace varkul::ui {
class FormMainBase;
}

namespace varkul::modem {

// Messages of the connection steps.
extern const QString kNoDeviceOnPort;      // manual connect failed
extern const QString kNoDeviceFound;       // port search failed or was cancelled
extern const QString kConnectedOk;         // message centre and network known
extern const QString kConnectedWarning;    // connected, but either is unknown (three lines)
extern const QString kConnectFirst;        // an action needs the connection
extern const QString kDisconnected;
extern const QString kDisconnectFailed;
extern const QString kTimeSet;
extern const QString kTimeFailed;
extern const QString kSmscConnectFirst;
extern const QString kSmscSaved;
extern const QString kSmscFailed;
extern const QString kSmppNoClock;         // set time on an SMS centre
extern const QString kSmppNoSmsc;          // message-centre save on an SMS centre

class ConnectionPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Shows `session`; uses the main window's header strip, Timer1 and Timer3
    // (both are connected to this page's handlers here).
    ConnectionPage(varkul::ui::FormMainBase& main, ModemSession& session, QWidget* parent = nullptr);

    // --- connection settings group ("تنظیمات نحوه اتصال") ---------------------
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cmbMode = nullptr;       // "حالت اتصال"
    QComboBox* cmbProtocol = nullptr;   // "سیستم"
    QLineEdit* teParameter = nullptr;   // "شماره پورت": "COMn, speed"
    QLineEdit* tePINCode = nullptr;     // "پین کد"
    QCheckBox* CheckBox1 = nullptr;     // search the ports
    QPushButton* btnConnect = nullptr;
    QPushButton* btnDisconnect = nullptr;

    // --- device information group ("اطلاعات سخت افزار") -------------------------
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* teManufacture = nullptr;
    QLineEdit* teModel = nullptr;
    QLineEdit* teIMEI = nullptr;
    QLineEdit* teNetworkInfo = nullptr;
    QLineEdit* teBattery = nullptr;
    QLineEdit* teReceptionLevel = nullptr;
    QLineEdit* teFirmware = nullptr;
    QLineEdit* teHardware = nullptr;
    QLineEdit* teTime = nullptr;        // editable: the text btnSetTime writes
    QPushButton* btnRefreshInfo = nullptr;
    QPushButton* btnSetTime = nullptr;

    // Message-centre box of the program settings page (set by that page);
    // the refresh step fills it, the connect step reads it.
    QLineEdit* teSMSC = nullptr;
    // The main window's navigation tree, disabled while connecting (may be null).
    QWidget* navigationTree = nullptr;
    // The passwords of SMS-centre accounts, shared with the modem list (set
    // by the main window); the page's own when none is set.
    SmppPasswords* smppPasswords = nullptr;
    SmppPasswords& passwords() { return smppPasswords ? *smppPasswords : ownPasswords_; }

    bool connected() const { return session_.isConnected(); }
    bool connecting() const { return session_.isConnecting(); }
    ModemSession& session() const { return session_; }

    // --- handlers ---------------------------------------------------------------
    void btnConnectClick();
    void btnDisconnectClick();
    // Refresh step. Shows the not-connected message only when sender is btnRefreshInfo.
    void btnRefreshInfoClick(QObject* sender);
    void btnSetTimeClick();
    // Save button beside the message-centre box of the program settings page.
    void SpeedButton9Click();
    // Activity marker: moves to the next dot.
    void Timer1Timer();

signals:
    // Raised just before each connect attempt, with the parameter tried.
    void connectAttempt(const QString& parameter);

private:
    void searchCancelled();
    // The mode, protocol, PIN and search boxes apply to ports only.
    void parameterChanged(const QString& text);
    // Gives the control the password of the SMS centre in the port box; false
    // (after its message, if any) when the parameter does not hold or the
    // operator cancelled the password prompt.
    bool takeSmppPassword(const QString& parameter);
    void buildSettingsGroup();
    void buildDeviceGroup();
    void connectSteps();
    ConnectSettings settings() const;
    // Shows the session's states and events.
    void connectedStateEntry();
    void disconnectedStateEntry();
    void showInfo(const DeviceInfo& info);
    void portRejected();
    void lineLost();
    void setTreeEnabled(bool on);
    void showWaitBox();
    void closeWaitBox();
    TForm2* searchBox();
    void hideSearchBox();

    varkul::ui::FormMainBase& main_;
    ModemSession& session_;
    SmppPasswords ownPasswords_;
};

}  // namespace varkul::modem
