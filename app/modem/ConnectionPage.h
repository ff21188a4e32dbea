// The connection page: connection settings (mode, protocol, port, PIN,
// port search) and the device information the modem reports. It connects by
// the named port or by searching COM1 (9600, then 115200) and COM25 down to
// COM2, refreshes the device information (also every 60 s from Timer3), sets
// the device clock and the message-centre number, and drives the header
// strip's gauges and activity marker (Timer1).
//
// Connected state: the application is connected exactly while btnConnect is
// disabled (connected()). Every part that needs the modem tests that first.
//
// The port that worked last is kept in "cnn.vkl" in the program folder.
#pragma once

#include "ui/Page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

class TForm2;
class TKylixSMS;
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

// The ports the search tries, in order: "COM1, 9600", "COM1, 115200", then
// "COM25, 9600" down to "COM2, 9600".
QStringList searchOrder();

class ConnectionPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Uses the main window's modem control, header strip, Timer1 and Timer3
    // (both are connected to this page's handlers here).
    explicit ConnectionPage(varkul::ui::FormMainBase& main, QWidget* parent = nullptr);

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

    // Set when a connect starts; the search box's Cancel clears it.
    bool cancelFlag = false;

    bool connected() const { return !btnConnect->isEnabled(); }
    bool connecting() const { return connecting_; }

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

    TKylixSMS* control() const;

signals:
    // Raised just before each connect attempt, with the parameter tried.
    void connectAttempt(const QString& parameter);

private:
    void searchCancelled();
    void buildSettingsGroup();
    void buildDeviceGroup();
    void connectSteps();
    bool attempt();
    void applySettings();
    void connectedStateEntry();
    void disconnectedStateEntry();
    void saveConnection();
    void setTreeEnabled(bool on);
    void showWaitBox();
    void closeWaitBox();
    TForm2* searchBox();
    void hideSearchBox();

    varkul::ui::FormMainBase& main_;
    bool connecting_ = false;
    bool refreshing_ = false;
};

// The main window's connection page (null until the pages exist). Other
// parts test connected() on it before using the modem.
ConnectionPage* connectionPage();

}  // namespace varkul::modem
