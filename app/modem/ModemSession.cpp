#include "ModemSession.h"

#include "ProgramFolder.h"
#include "TKylixSMS.h"
#include "smpp/SmppParams.h"
#include "TextFile.h"

#include <QFile>

#include <algorithm>

namespace varkul::modem {

namespace {

// Sets a flag for the lifetime of the scope, whichever way the scope ends.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

int gauge(int level)
{
    return std::clamp(level, 0, 100);
}

}  // namespace

QString levelText(int level)
{
    return level < 0 ? QString() : QString::number(level);
}

bool isSmppParameter(const QString& parameter)
{
    return varkul::engine::smpp::isSmppParameter(parameter.trimmed());
}

QStringList searchOrder()
{
    QStringList order{QStringLiteral("COM1, 9600"), QStringLiteral("COM1, 115200")};
    for (int n = 25; n >= 2; --n)
        order << QStringLiteral("COM%1, 9600").arg(n);
    return order;
}

ModemSession::ModemSession(TKylixSMS* control, QObject* parent) : QObject(parent), control_(control)
{
    // The control notices a line that hangs up or fails while idle: the
    // disconnected state follows at once, not at the next refresh.
    connect(control_, &TKylixSMS::ConnectionLost, this, [this] { checkLine(); });
}

QString ModemSession::connectionFile()
{
    return varkul::programFile(QStringLiteral("cnn.vkl"));
}

bool ModemSession::hasSavedParameter()
{
    return varkul::TextFile::exists(connectionFile());
}

std::optional<QString> ModemSession::savedParameter(QString* error)
{
    QString value;
    if (varkul::TextFile::readValue(connectionFile(), value, error) != varkul::TextFile::Status::Ok)
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------
// Connect

ModemSession::ConnectResult ModemSession::connectTo(const ConnectSettings& settings)
{
    if (connecting_)
        return ConnectResult::Busy;
    FlagGuard busy(connecting_);
    cancelRequested_ = false;
    saveError_.clear();
    // An SMS centre's long texts go on from the last reference this folder used.
    control_->setReferenceFile(varkul::programFile(QStringLiteral("smpp.ref")));
    if (!attemptOn(settings, settings.parameter))
        return ConnectResult::NotFound;
    if (!enterConnected(settings.parameter, settings.rememberPort))
        return connected_ ? ConnectResult::SaveFailed : ConnectResult::NotFound;
    return ConnectResult::Connected;
}

ModemSession::ConnectResult ModemSession::search(const ConnectSettings& settings)
{
    if (connecting_)
        return ConnectResult::Busy;
    FlagGuard busy(connecting_);
    cancelRequested_ = false;
    saveError_.clear();
    const QStringList order = searchOrder();

    // COM1 at both speeds: taken as soon as it connects.
    for (int i = 0; i < 2; ++i) {
        if (attemptOn(settings, order.at(i))) {
            if (enterConnected(order.at(i)))
                return ConnectResult::ConnectedOnCom1;
            if (connected_)
                return ConnectResult::SaveFailed;
        }
    }
    if (cancelRequested_)
        return ConnectResult::NotFound;

    for (int i = 2; i < order.size(); ++i) {
        const QString& parameter = order.at(i);
        if (attemptOn(settings, parameter)) {
            const bool saved = enterConnected(parameter);
            if (!saved && connected_)
                return ConnectResult::SaveFailed;
            if (connected_ && info_.reception >= 0)
                return ConnectResult::Connected;
            // Something answers on this port, but it is no usable device.
            if (connected_ && control_->Disconnect() > 0)
                enterDisconnected();
            QFile::remove(connectionFile());
            emit portRejected(parameter);
        }
        if (cancelRequested_)
            break;
    }
    return ConnectResult::NotFound;
}

bool ModemSession::attemptOn(const ConnectSettings& settings, const QString& parameter)
{
    control_->setNeedLog(1);
    control_->setConnectionMode(settings.mode);
    control_->setConnectionProtocol(settings.protocol);
    control_->setConnectionParameter(parameter);
    control_->setPINCode(settings.pin);
    emit attempt(parameter);
    return control_->Connect() > 0;
}

// The connected state, the refresh step, then (remember) the parameter saved
// as the only line of "cnn.vkl". False when the device went away during the
// refresh (disconnected again) or the file could not be written (still connected).
bool ModemSession::enterConnected(const QString& parameter, bool remember)
{
    connected_ = true;
    info_ = DeviceInfo{};
    emit connected();
    refresh();
    if (!connected_)
        return false;
    if (!remember)
        return true;
    QString error;
    if (varkul::TextFile::write(connectionFile(), parameter + QStringLiteral("\r\n"), &error) !=
        varkul::TextFile::Status::Ok) {
        saveError_ = error.isEmpty() ? QStringLiteral("Cannot create file \"%1\"").arg(connectionFile()) : error;
        return false;
    }
    return true;
}

void ModemSession::enterDisconnected()
{
    connected_ = false;
    info_ = DeviceInfo{};
    emit disconnected();
}

// ---------------------------------------------------------------------------
// Disconnect, refresh, clock, message centre

bool ModemSession::disconnect()
{
    if (!connected_)
        return true;
    if (control_->Disconnect() <= 0)
        return false;
    enterDisconnected();
    return true;
}

bool ModemSession::isSmpp() const
{
    return isSmppParameter(control_->ConnectionParameter());
}

bool ModemSession::checkLine()
{
    if (!connected_ || control_->IsConnected())
        return true;
    enterDisconnected();
    emit lineLost();
    return false;
}

bool ModemSession::refresh()
{
    if (!connected_)
        return false;
    // Each read waits for the device while events keep running: a timer tick
    // meanwhile must not start a second refresh inside this one.
    if (refreshing_)
        return true;
    FlagGuard busy(refreshing_);
    return readInfo();
}

bool ModemSession::readInfo()
{
    TKylixSMS* c = control_;
    DeviceInfo d;
    d.manufacturer = c->GetManufacturer();
    d.model = c->GetModel();
    d.imei = c->GetIMEI();
    d.networkInfo = c->GetNetworkInfo();
    if (isSmpp()) {
        // An SMS centre has no battery: the box stays empty, the gauge at 0.
        d.battery = -1;
    } else {
        d.battery = c->GetBatteryLevel();
        d.batteryGauge = gauge(c->GetBatteryLevel());
    }
    d.reception = c->GetReceptionLevel();
    d.receptionGauge = gauge(c->GetReceptionLevel());
    d.firmware = c->GetFirmware();
    d.hardware = c->GetHardware();
    d.time = c->GetDeviceTime();
    d.smsc = c->GetSMSC();
    // Disconnected meanwhile (by the operator, or the device went away).
    if (!checkLine() || !connected_)
        return false;
    info_ = d;
    emit infoChanged(info_);
    return true;
}

bool ModemSession::setDeviceTime(const QString& text)
{
    if (!connected_)
        return false;
    const bool done = control_->SetDeviceTime(text) > 0;
    return checkLine() && done;
}

bool ModemSession::setMessageCentre(const QString& number)
{
    if (!connected_)
        return false;
    const bool done = control_->SetSMSC(number) > 0;
    return checkLine() && done;
}

}  // namespace varkul::modem
