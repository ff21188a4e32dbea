// The modem session: the one place that knows whether the application is
// connected to its GSM modem. It holds the main window's modem control,
// connects by a named port or by searching the ports, reads the device
// information, sets the device clock and the message-centre number, and
// keeps the port that worked last in "cnn.vkl" in the program folder.
//
// No widgets: the connection page shows the session and passes the
// operator's clicks to it; the send engine, the mailboxes and the command
// line use it the same way. Every operation blocks its caller until the
// device answers, while the control keeps window events and timers running.
//
// A device that goes away while connected (unplugged, powered off: its line
// hangs up or fails) is noticed as soon as the control notices it, idle or
// not: the session then enters the disconnected state and raises lineLost().
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class TKylixSMS;

namespace varkul::modem {

// What the device reports about itself, as the refresh step read it.
struct DeviceInfo {
    QString manufacturer;
    QString model;
    QString imei;
    QString networkInfo;
    int battery = 0;          // 0..100; negative for an SMS centre (none)
    int reception = -1;       // 0..100; negative when no usable device answers
    int batteryGauge = 0;     // second reading of each level, for the gauges (0..100)
    int receptionGauge = 0;
    QString firmware;
    QString hardware;
    QString time;             // "yyyy-MM-dd HH:mm:ss"
    QString smsc;             // message-centre number

    bool operator==(const DeviceInfo&) const = default;
};

// A level as it is shown: the decimal number, nothing for a negative one.
QString levelText(int level);

// The parameter names an SMS centre reached over SMPP ("smpp://..." or
// "smpps://..."), not a port: no port search, no PIN, and a password.
bool isSmppParameter(const QString& parameter);

// What the control is given before every connect attempt.
struct ConnectSettings {
    int mode = 1;             // 1 COM port, 2 infrared, 3 Bluetooth, 4 USB
    int protocol = 1;         // 1 AT command, 2 Nokia FBus, 3 Nokia MBus
    QString parameter = QStringLiteral("COM1, 9600");  // "PORT, SPEED"
    QString pin;
    bool rememberPort = true; // keep the parameter in "cnn.vkl" once connected
};

// The ports the search tries, in order: "COM1, 9600", "COM1, 115200", then
// "COM25, 9600" down to "COM2, 9600".
QStringList searchOrder();

class ModemSession : public QObject {
    Q_OBJECT
public:
    enum class ConnectResult {
        Connected,       // connected (a searched port also passed the reception test)
        ConnectedOnCom1, // the search connected on one of its two COM1 attempts
        NotFound,        // nothing connected (or the search was cancelled first)
        SaveFailed,      // connected, but "cnn.vkl" could not be written: saveError()
        Busy,            // a connect is already running
    };

    // control: the modem control, owned by the caller and outliving the session.
    explicit ModemSession(TKylixSMS* control, QObject* parent = nullptr);

    TKylixSMS* control() const { return control_; }
    bool isConnected() const { return connected_; }
    bool isConnecting() const { return connecting_; }
    // The control's parameter names an SMS centre (isSmppParameter): it has
    // no battery, IMEI, clock or message-centre number of its own.
    bool isSmpp() const;
    // Empty while not connected.
    const DeviceInfo& info() const { return info_; }
    // Why "cnn.vkl" could not be written by the last connect.
    QString saveError() const { return saveError_; }

    // "cnn.vkl" in the program folder, whether it exists, and the port saved
    // there (trimmed; none when the file is missing or unreadable).
    static QString connectionFile();
    static bool hasSavedParameter();
    // nullopt when there is none; *error set when the file exists but was refused or unreadable.
    static std::optional<QString> savedParameter(QString* error = nullptr);

    // One attempt on settings.parameter. On success: the connected state,
    // the refresh step, and (with settings.rememberPort) the parameter saved
    // to "cnn.vkl".
    ConnectResult connectTo(const ConnectSettings& settings);
    // The port search in searchOrder() with the other settings given. The
    // two COM1 attempts are taken as they connect; a later port must also
    // report a reception level of 0 or more, or it is disconnected again,
    // "cnn.vkl" is deleted and the search goes on. cancelSearch() stops the
    // search after the current port.
    ConnectResult search(const ConnectSettings& settings);
    void cancelSearch() { cancelRequested_ = true; }

    // Closes the connection. False when the device refused (still connected).
    bool disconnect();
    // Reads the device information again (raises infoChanged). False when not
    // connected or when the device went away.
    bool refresh();
    // Writes the clock ("yyyy-MM-dd HH:mm:ss") / the message-centre number.
    // False when not connected, refused, or the device went away.
    bool setDeviceTime(const QString& text);
    bool setMessageCentre(const QString& number);

    // For users of control(): after an operation, false (and the disconnected
    // state with lineLost()) when the device has gone away. True otherwise,
    // also while not connected.
    bool checkLine();

signals:
    // Raised just before each connect attempt, with the parameter tried.
    void attempt(const QString& parameter);
    // The connected state was entered; the refresh step follows.
    void connected();
    // The disconnected state was entered; info() is empty.
    void disconnected();
    // The device went away while connected (raised after disconnected()).
    void lineLost();
    void infoChanged(const varkul::modem::DeviceInfo& info);
    // The search dropped a port whose device reported no reception level.
    void portRejected(const QString& parameter);

private:
    bool attemptOn(const ConnectSettings& settings, const QString& parameter);
    bool enterConnected(const QString& parameter, bool remember = true);
    void enterDisconnected();
    bool readInfo();

    TKylixSMS* control_;
    DeviceInfo info_;
    QString saveError_;
    bool connected_ = false;
    bool connecting_ = false;
    bool refreshing_ = false;
    bool cancelRequested_ = false;
};

}  // namespace varkul::modem
