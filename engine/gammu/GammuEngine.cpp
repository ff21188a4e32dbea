#include "GammuEngine.h"

#include <algorithm>
#include "../GammuValidity.h"

#include "../ConnectionChecks.h"
#include "../GammuText.h"
#include "../SmsCoding.h"
#include "../UssdText.h"

#include <gammu.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimeZone>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace varkul::engine {

// What libgammu's callbacks left for the engine to do once GSM_ReadDevice has
// returned (libgammu must not be re-entered from inside a callback).
struct GammuEngine::Pending {
    struct Location {
        int folder;
        int location;
        GSM_MemoryType memory;
    };
    QList<Location> toFetch;           // +CMTI / +CDSI: only a storage location is known
    QList<StoredMessage> messages;     // complete messages (+CMT)
    QList<DeliveryReport> reports;     // +CDS
    QList<QString> ussd;
    QList<QPair<QString, int>> calls;
    QList<int> callsToReject;
    // The send in progress.
    bool sendDone = false;
    int sendStatus = -1;
    int sendReference = 0;
};

namespace {

constexpr int kReconnectPauseMs = 3000;  // between reconnects while idle
// The most a name from libgammu's table of networks is read for (its names are short).
constexpr size_t kNetworkNameUnits = 64;

QString timeText(const GSM_DateTime& dt)
{
    if (dt.Year == 0)
        return {};
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(dt.Year, 4, 10, QLatin1Char('0'))
        .arg(dt.Month, 2, 10, QLatin1Char('0'))
        .arg(dt.Day, 2, 10, QLatin1Char('0'))
        .arg(dt.Hour, 2, 10, QLatin1Char('0'))
        .arg(dt.Minute, 2, 10, QLatin1Char('0'))
        .arg(dt.Second, 2, 10, QLatin1Char('0'));
}

int statusOf(GSM_SMS_State st)
{
    switch (st) {
    case SMS_UnRead: return 1;
    case SMS_Read: return 2;
    case SMS_UnSent: return 3;
    case SMS_Sent: return 4;
    }
    return 0;
}

StoredMessage messageOf(const GSM_SMSMessage& sms)
{
    StoredMessage m;
    m.folder = sms.Folder;
    m.location = sms.Location;
    m.status = statusOf(sms.State);
    m.coding = sms.Coding == SMS_Coding_Unicode_No_Compression || sms.Coding == SMS_Coding_Unicode_Compression
        ? CodingUcs2
        : sms.Coding == SMS_Coding_8bit ? Coding8bit : CodingGsm;
    m.time = timeText(sms.DateTime);
    m.number = fromGammuText(sms.Number);
    // Binary data (WAP push, MMS notices) is no text: it is kept with a note.
    m.text = sms.Coding == SMS_Coding_8bit ? kBinaryMessageNote : fromGammuText(sms.Text);
    const GSM_UDHHeader& u = sms.UDH;
    if (u.Type != UDH_NoUDH && u.AllParts > 1) {
        const int ref = u.ID16bit != -1 ? u.ID16bit : u.ID8bit;
        m.concatInfo = QStringLiteral("%1,%2,%3").arg(ref).arg(u.PartNumber).arg(u.AllParts);
    }
    return m;
}

// Which of libgammu's two time fields holds a status report's discharge time
// differs between its versions: this one is asked once, with a report whose
// centre stamp (2026-01-01) and discharge time (2026-02-02) differ.
bool dischargeInDateTime()
{
    static const bool inDateTime = [] {
        unsigned char pdu[256] = {0x00, 0x06, 0x01, 0x01, 0x81, 0xF1, 0x62, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00,
                                  0x62, 0x20, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
        auto sms = std::make_unique<GSM_SMSMessage>();
        std::memset(sms.get(), 0, sizeof(GSM_SMSMessage));
        GSM_SetDefaultSMSData(sms.get());
        size_t end = 0;
        GSM_DecodePDUFrame(GSM_GetGlobalDebug(), sms.get(), pdu, 21, &end, TRUE);
        return sms->DateTime.Month == 2;
    }();
    return inDateTime;
}

DeliveryReport reportOf(const GSM_SMSMessage& sms)
{
    DeliveryReport r;
    r.folder = sms.Folder;
    r.location = sms.Location;
    r.number = fromGammuText(sms.Number);
    r.time = timeText(dischargeInDateTime() ? sms.DateTime : sms.SMSCTime);
    r.reference = sms.MessageReference;
    const int st = sms.DeliveryStatus;
    r.status = st < 0x20 ? 1 : st < 0x40 ? 2 : st == 0x46 ? 4 : 3;  // 0x46: the validity period ran out
    return r;
}

// libgammu takes about 30 seconds to give up on a port where nothing answers.
// An AT modem answers "AT" at once: ask it first and fail fast when it is silent.
bool answersAt(const QString& device, int speed, QString* reason)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *reason = QStringLiteral("cannot open %1 (%2)").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        const speed_t baud = serialSpeed(speed, B19200);
        cfsetispeed(&t, baud);
        cfsetospeed(&t, baud);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &t);
    }
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        // ESC ends a half-sent message a previous program may have left behind.
        const char* hello = attempt == 0 ? "\x1B\rAT\r" : "AT\r";
        if (::write(fd, hello, std::strlen(hello)) < 0 && errno != EAGAIN)
            break;
        const qint64 until = timer.elapsed() + 700;
        while (!answered && timer.elapsed() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, int(n));
                answered = got.contains("OK") || got.contains("ERROR");
            }
        }
    }
    ::close(fd);
    if (!answered)
        *reason = QStringLiteral("no answer from a modem on %1").arg(device);
    return answered;
}

void onIncomingSms(GSM_StateMachine*, GSM_SMSMessage* sms, void* user)
{
    auto* p = static_cast<GammuEngine*>(user)->pending();
    if (sms->PDU == SMS_Status_Report) {
        p->reports << reportOf(*sms);
        return;
    }
    // A message announced only by its location (+CMTI) has neither number nor text yet.
    if (sms->Number[0] == 0 && sms->Number[1] == 0 && sms->Length == 0 && sms->Text[0] == 0 && sms->Text[1] == 0) {
        p->toFetch << GammuEngine::Pending::Location{sms->Folder, sms->Location, sms->Memory};
        return;
    }
    p->messages << messageOf(*sms);
}

void onIncomingCall(GSM_StateMachine*, GSM_Call* call, void* user)
{
    auto* engine = static_cast<GammuEngine*>(user);
    auto* p = engine->pending();
    // Only incoming calls are announced (the number of other call states is not always filled in).
    if (call->Status != GSM_CALL_IncomingCall)
        return;
    const int status = 1;
    const QString number = fromGammuText(call->PhoneNumber);
    // The modem repeats RING every few seconds: announce one call once.
    if (status == 1 && !p->calls.isEmpty() && p->calls.last() == qMakePair(number, 1))
        return;
    p->calls << qMakePair(number, status);
    if (status == 1)
        p->callsToReject << (call->CallIDAvailable ? call->CallID : 0);
}

void onIncomingUssd(GSM_StateMachine*, GSM_USSDMessage* ussd, void* user)
{
    auto* p = static_cast<GammuEngine*>(user)->pending();
    if (ussd->Status == USSD_NoActionNeeded || ussd->Status == USSD_ActionNeeded || ussd->Status == USSD_Terminated)
        p->ussd << readableUssd(fromGammuText(ussd->Text));
}

void onSendStatus(GSM_StateMachine*, int status, int reference, void* user)
{
    auto* p = static_cast<GammuEngine*>(user)->pending();
    p->sendDone = true;
    p->sendStatus = status;
    p->sendReference = reference;
}

}  // namespace

GammuEngine::GammuEngine() : m_pending(new Pending)
{
    // Concatenation references continue from a random start, so that parts of
    // messages sent before and after a reconnect are not joined by a handset.
    m_concatReference = (unsigned char)QRandomGenerator::global()->bounded(256);
}

GammuEngine::~GammuEngine()
{
    close();
    delete m_pending;
}

bool GammuEngine::isOpen() const { return (m_sm != nullptr && !m_broken) || m_reconnecting; }

bool GammuEngine::deviceGone(int error) const
{
    return error == ERR_DEVICEWRITEERROR || error == ERR_DEVICEREADERROR || error == ERR_DEVICENOTEXIST
        || error == ERR_DEVICEOPENERROR || error == ERR_NOTCONNECTED;
}

bool GammuEngine::check(int error, const char* what)
{
    (void)what;
    if (error == ERR_NONE)
        return true;
    if (deviceGone(error))
        m_broken = true;
    // After a lost or garbled answer libgammu may take the next command's
    // answer for it: start afresh before the next command.
    else if (error == ERR_TIMEOUT || error == ERR_UNKNOWNRESPONSE || error == ERR_UNKNOWNFRAME
             || error == ERR_FRAMENOTREQUESTED)
        m_resync = true;
    return false;
}

bool GammuEngine::open(const ConnectSettings& settings, QString* reason)
{
    close();
    m_settings = settings;
    QString connection;
    switch (settings.protocol) {
    case 1:
        // Bluetooth by address: gammu's own RFCOMM link; a bound /dev/rfcomm port is a serial line.
        if (settings.mode == 3 && !settings.device.startsWith(QLatin1Char('/')))
            connection = QStringLiteral("blueat");
        else
            connection = QStringLiteral("at%1").arg(settings.speed > 0 ? settings.speed : 19200);
        break;
    case 2:
        if (settings.mode == 3)
            connection = settings.device.startsWith(QLatin1Char('/')) ? QStringLiteral("fbusblue")
                                                                       : QStringLiteral("bluefbus");
        else
            connection = settings.mode == 4 ? QStringLiteral("fbususb") : QStringLiteral("fbus");
        break;
    case 3:
        if (settings.mode != 1) {
            *reason = QStringLiteral("the MBus protocol works over a serial cable only");
            return false;
        }
        connection = QStringLiteral("mbus");
        break;
    default:
        *reason = QStringLiteral("unknown protocol %1").arg(settings.protocol);
        return false;
    }

    if (settings.protocol == 1 && settings.device.startsWith(QLatin1Char('/'))
        && !answersAt(settings.device, settings.speed, reason))
        return false;

    m_sm = GSM_AllocStateMachine();
    GSM_Config* cfg = GSM_GetConfig(m_sm, 0);
    std::free(cfg->Device);
    std::free(cfg->Connection);
    std::free(cfg->DebugFile);
    cfg->Device = strdup(settings.device.toLocal8Bit().constData());
    cfg->Connection = strdup(connection.toLatin1().constData());
    cfg->DebugFile = nullptr;
    cfg->Model[0] = 0;
    cfg->DebugLevel[0] = 0;
    cfg->LockDevice = FALSE;
    cfg->SyncTime = FALSE;
    cfg->StartInfo = FALSE;
    cfg->UseGlobalDebugFile = FALSE;
    std::strcpy(cfg->TextReminder, "Reminder");
    std::strcpy(cfg->TextMeeting, "Meeting");
    std::strcpy(cfg->TextCall, "Call");
    std::strcpy(cfg->TextBirthday, "Birthday");
    std::strcpy(cfg->TextMemo, "Memo");
    cfg->PhoneFeatures[0] = (GSM_Feature)0;
    // Message routing: gammu's defaults except stored messages announced by
    // location (+CMTI, read-raise-delete) and reports shown directly (+CDS).
    // A 0 here would switch the routing off; -1 keeps gammu's choice.
    const int cnmi[5] = {-1, 1, -1, 1, -1};
    std::memcpy(cfg->CNMIParams, cnmi, sizeof cnmi);
    const QByteArray logFile = qgetenv("VARKUL_MODEM_LOG");
    if (!logFile.isEmpty()) {
        // A debug log of the whole device dialogue, for diagnosing a modem.
        std::strcpy(cfg->DebugLevel, "textalldate");
        cfg->DebugFile = strdup(logFile.constData());
    }
    GSM_SetConfigNum(m_sm, 1);

    GSM_Error e = GSM_InitConnection(m_sm, 1);
    if (e != ERR_NONE) {
        *reason = QStringLiteral("no answer from a device on %1 (%2)")
                      .arg(settings.device, QString::fromUtf8(GSM_ErrorString(e)));
        GSM_FreeStateMachine(m_sm);
        m_sm = nullptr;
        return false;
    }

    // The SIM's PIN, when it asks for one.
    GSM_SecurityCodeType sec = SEC_None;
    e = GSM_GetSecurityStatus(m_sm, &sec);
    if (e == ERR_NONE && sec == SEC_Pin) {
        if (settings.pin.isEmpty()) {
            *reason = QStringLiteral("the SIM asks for its PIN; none was given");
            close();
            return false;
        }
        // Digits only: anything else would reach the modem inside its AT+CPIN command.
        if (!isPinCode(settings.pin)) {
            *reason = QStringLiteral("a PIN code is 4 to 8 digits");
            close();
            return false;
        }
        GSM_SecurityCode code{};
        code.Type = SEC_Pin;
        std::strncpy(code.Code, settings.pin.toLatin1().constData(), GSM_SECURITY_CODE_LEN);
        e = GSM_EnterSecurityCode(m_sm, &code);
        if (e != ERR_NONE) {
            *reason = QStringLiteral("the SIM refused the PIN (%1)").arg(QString::fromUtf8(GSM_ErrorString(e)));
            close();
            return false;
        }
    } else if (e == ERR_NONE && sec != SEC_None) {
        *reason = QStringLiteral("the SIM is locked (it asks for a code other than the PIN)");
        close();
        return false;
    }

    GSM_SetIncomingSMSCallback(m_sm, onIncomingSms, this);
    GSM_SetIncomingCallCallback(m_sm, onIncomingCall, this);
    GSM_SetIncomingUSSDCallback(m_sm, onIncomingUssd, this);
    GSM_SetSendSMSStatusCallback(m_sm, onSendStatus, this);
    GSM_SetIncomingSMS(m_sm, TRUE);
    GSM_SetIncomingCall(m_sm, TRUE);
    GSM_SetIncomingUSSD(m_sm, TRUE);

    // The message centre, read once: every send needs it.
    GSM_SMSC c{};
    c.Location = 1;
    m_haveSmsc = GSM_GetSMSC(m_sm, &c) == ERR_NONE;
    if (m_haveSmsc)
        m_smsc = c;

    // Messages that arrived while nobody listened: raise them at the next poll.
    m_sweepInbox = true;
    return true;
}

void GammuEngine::close()
{
    m_reconnecting = false;
    if (!m_sm)
        return;
    if (!m_broken)
        GSM_TerminateConnection(m_sm);
    GSM_FreeStateMachine(m_sm);
    m_sm = nullptr;
    m_broken = false;
    m_resync = false;
    m_haveSmsc = false;
    m_raised.clear();
    *m_pending = Pending{};
}

#define GAMMU_TEXT(expr)                                  \
    if (!ready())                                        \
        return {};                                        \
    char buf[GSM_MAX_INFO_LENGTH + 1] = {};               \
    if (!check(expr, #expr))                              \
        return {};                                        \
    return QString::fromUtf8(buf).trimmed();

QString GammuEngine::manufacturer() { GAMMU_TEXT(GSM_GetManufacturer(m_sm, buf)) }
QString GammuEngine::model() { GAMMU_TEXT(GSM_GetModel(m_sm, buf)) }
QString GammuEngine::imei() { GAMMU_TEXT(GSM_GetIMEI(m_sm, buf)) }
QString GammuEngine::imsi() { GAMMU_TEXT(GSM_GetSIMIMSI(m_sm, buf)) }
QString GammuEngine::hardware() { GAMMU_TEXT(GSM_GetHardware(m_sm, buf)) }
#undef GAMMU_TEXT

QString GammuEngine::firmware()
{
    if (!ready())
        return {};
    char value[GSM_MAX_VERSION_LENGTH + 1] = {};
    char date[GSM_MAX_VERSION_DATE_LENGTH + 1] = {};
    double num = 0;
    if (!check(GSM_GetFirmware(m_sm, value, date, &num), "firmware"))
        return {};
    return QString::fromUtf8(value).trimmed();
}

QString GammuEngine::deviceTime()
{
    if (!ready())
        return {};
    GSM_DateTime dt{};
    if (!check(GSM_GetDateTime(m_sm, &dt), "time"))
        return {};
    return timeText(dt);
}

QString GammuEngine::smsc()
{
    if (!ready())
        return {};
    GSM_SMSC c{};
    c.Location = 1;
    if (!check(GSM_GetSMSC(m_sm, &c), "smsc"))
        return {};
    return fromGammuText(c.Number);
}

QString GammuEngine::networkInfo()
{
    if (!ready())
        return {};
    GSM_NetworkInfo n{};
    if (!check(GSM_GetNetworkInfo(m_sm, &n), "network"))
        return {};
    if (n.State != GSM_HomeNetwork && n.State != GSM_RoamingNetwork)
        return {};
    QString name = fromGammuText(n.NetworkName).trimmed();
    const QString code = QString::fromLatin1(n.NetworkCode).trimmed();
    if (name.isEmpty() && !code.isEmpty()) {
        const unsigned char* known = GSM_GetNetworkName(n.NetworkCode);
        name = known ? fromGammuText(known, kNetworkNameUnits).trimmed() : QString();
        if (name.isEmpty() || name == QLatin1String("unknown"))
            name = code;
    }
    return name;
}

int GammuEngine::batteryLevel()
{
    if (!ready())
        return -1;
    GSM_BatteryCharge b{};
    if (!check(GSM_GetBatteryCharge(m_sm, &b), "battery") || b.BatteryPercent < 0)
        return -1;
    return std::min(100, b.BatteryPercent);
}

int GammuEngine::receptionLevel()
{
    if (!ready())
        return -1;
    GSM_SignalQuality q{};
    if (!check(GSM_GetSignalQuality(m_sm, &q), "signal") || q.SignalPercent < 0)
        return -1;
    return std::min(100, q.SignalPercent);
}

bool GammuEngine::setDeviceTime(const QString& text)
{
    if (!ready())
        return false;
    QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!t.isValid())
        t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!t.isValid())
        return false;
    GSM_DateTime dt{};
    dt.Year = t.date().year();
    dt.Month = t.date().month();
    dt.Day = t.date().day();
    dt.Hour = t.time().hour();
    dt.Minute = t.time().minute();
    dt.Second = t.time().second();
    // libgammu writes the zone in whole hours only: a zone like +3:30 loses its half hour.
    dt.Timezone = t.offsetFromUtc();
    return check(GSM_SetDateTime(m_sm, &dt), "set time");
}

bool GammuEngine::setSmsc(const QString& number)
{
    if (!ready() || number.trimmed().isEmpty())
        return false;
    GSM_SMSC c{};
    c.Location = 1;
    if (!check(GSM_GetSMSC(m_sm, &c), "smsc"))
        return false;
    c.Location = 1;
    toGammuText(c.Number, number.trimmed());
    if (!check(GSM_SetSMSC(m_sm, &c), "set smsc"))
        return false;
    m_smsc = c;
    m_haveSmsc = true;
    return true;
}

// ---- sending ------------------------------------------------------------------

int GammuEngine::sendOnePart(GSM_SMSMessage& sms, int timeoutSec)
{
    m_pending->sendDone = false;
    m_pending->sendStatus = -1;
    GSM_Error e = GSM_SendSMS(m_sm, &sms);
    if (e != ERR_NONE) {
        check(e, "send");
        return e == ERR_TIMEOUT ? kSendNoAnswer : 0;
    }
    return awaitSendAnswer(qint64(timeoutSec) * 1000);
}

int GammuEngine::awaitSendAnswer(qint64 ms)
{
    // The modem's answer comes through the send-status callback, inside GSM_ReadDevice.
    QElapsedTimer t;
    t.start();
    while (!m_pending->sendDone && t.elapsed() < ms) {
        if (GSM_ReadDevice(m_sm, TRUE) <= 0)
            QThread::msleep(5);
        if (!GSM_IsConnected(m_sm)) {
            m_broken = true;
            return 0;
        }
    }
    if (!m_pending->sendDone) {
        // libgammu still waits for this answer and would take the next
        // command's answer for it: start the connection afresh when idle.
        m_resync = true;
        return kSendTimedOut;
    }
    m_resync = false;
    return m_pending->sendStatus == 0 ? std::max(1, m_pending->sendReference) : 0;
}

int GammuEngine::sendSms(const QString& number, const QString& text, const SendSettings& settings)
{
    m_sentReferences.clear();
    if (!ready())
        return 0;
    if (number.trimmed().isEmpty())
        return 0;
    // A text of too many parts is refused before anything goes to the device.
    bool ucs2 = false;
    const QStringList parts = smsPartsToSend(text, settings.concatenated, &ucs2);
    if (parts.isEmpty())
        return 0;
    GSM_SMSC smsc = m_smsc;
    if (!m_haveSmsc) {
        smsc.Location = 1;
        if (GSM_GetSMSC(m_sm, &smsc) != ERR_NONE)
            std::memset(&smsc, 0, sizeof smsc);
        else {
            m_smsc = smsc;
            m_haveSmsc = true;
        }
    }
    // Location 0: use this centre as given, with our validity, instead of the stored set.
    smsc.Location = 0;
    smsc.Format = SMS_FORMAT_Text;
    smsc.Validity.Format = SMS_Validity_RelativeFormat;
    smsc.Validity.Relative = gammuValidity(settings.validity);

    const bool concat = settings.concatenated && parts.size() > 1;
    const int ref = concat ? (++m_concatReference & 0xFF) : 0;

    int result = 0;
    for (int i = 0; i < parts.size(); ++i) {
        GSM_SMSMessage sms;
        std::memset(&sms, 0, sizeof sms);
        GSM_SetDefaultSMSData(&sms);
        sms.SMSC = smsc;
        sms.PDU = settings.deliveryReport ? SMS_Status_Report : SMS_Submit;
        sms.Class = settings.flash ? 0 : -1;
        sms.Coding = ucs2 ? SMS_Coding_Unicode_No_Compression : SMS_Coding_Default_No_Compression;
        sms.Location = 0;
        sms.Folder = 0;
        toGammuText(sms.Number, number.trimmed());
        toGammuText(sms.Text, parts.at(i));
        sms.Length = int(parts.at(i).size());
        sms.UDH.Type = UDH_NoUDH;
        if (concat) {
            // Our own reference per message: libgammu's comes from the clock and
            // repeats within one second.
            sms.UDH.Type = UDH_ConcatenatedMessages;
            sms.UDH.ID8bit = ref;
            sms.UDH.ID16bit = -1;
            sms.UDH.PartNumber = i + 1;
            sms.UDH.AllParts = int(parts.size());
            GSM_EncodeUDHHeader(nullptr, &sms.UDH);
        }
        int r = 0;
        for (int attempt = 0; attempt <= settings.retries && r <= 0 && isOpen(); ++attempt) {
            if (m_resync && !resync())
                return 0;
            r = sendOnePart(sms, settings.timeoutSec);
            if (r == kSendTimedOut) {
                // The modem may still send it and say so late: it is busy until
                // it answers, so nothing goes out again before its answer, which
                // gets one more timeout. Without one the message may have gone:
                // it is not tried again.
                r = awaitSendAnswer(qint64(settings.timeoutSec) * 1000);
                if (r == kSendTimedOut)
                    return kSendUnanswered;
            }
        }
        if (r <= 0)
            return r == kSendNoAnswer ? kSendNoAnswer : 0;
        m_sentReferences << m_pending->sendReference;
        result = r;
    }
    return result;
}

// ---- stored messages ------------------------------------------------------------

QList<StoredMessage> GammuEngine::readStored(bool& ok)
{
    QList<StoredMessage> out;
    ok = false;
    if (!ready())
        return out;
    ok = forEachStored("read", [&](GSM_SMSMessage& one) {
        if (one.PDU != SMS_Status_Report)
            out << messageOf(one);
    }, [&](int folder, int location) {
        // Listed with its location, so the operator can find it on the device.
        StoredMessage m;
        m.folder = folder;
        m.location = location;
        m.readable = false;
        out << m;
    });
    return out;
}

QString GammuEngine::folderName(int folder)
{
    if (!ready())
        return {};
    GSM_SMSFolders f;
    std::memset(&f, 0, sizeof f);
    if (!check(GSM_GetSMSFolders(m_sm, &f), "folders"))
        return {};
    // Folders are numbered from 1 in the messages libgammu reads.
    if (folder < 1 || folder > f.Number)
        return {};
    const GSM_OneSMSFolder& one = f.Folder[folder - 1];
    QString name = fromGammuText(one.Name);
    if (one.Memory == MEM_SM)
        name += QStringLiteral(" (SIM)");
    else if (one.Memory == MEM_ME)
        name += QStringLiteral(" (phone)");
    return name;
}

// ---- calls and USSD -------------------------------------------------------------------

bool GammuEngine::dial(const QString& numberOrCode)
{
    if (!ready())
        return false;
    const QString n = numberOrCode.trimmed();
    if (n.isEmpty())
        return false;
    QByteArray b = n.toLatin1();
    if (n.startsWith(QLatin1Char('*')) || n.startsWith(QLatin1Char('#')))
        return check(GSM_DialService(m_sm, b.data()), "ussd");
    return check(GSM_DialVoice(m_sm, b.data(), GSM_CALL_DefaultNumberPresence), "dial");
}

bool GammuEngine::endCall()
{
    if (!ready())
        return false;
    return check(GSM_CancelCall(m_sm, 0, TRUE), "hang up");
}

void GammuEngine::endUssd()
{
    // libgammu has no call that closes a USSD session; the network ends it itself.
}

void GammuEngine::setRejectIncomingCall(bool on) { m_rejectCalls = on; }
void GammuEngine::setAutoDeleteAllReport(bool on) { m_autoDeleteReports = on; }

// ---- events --------------------------------------------------------------------------

bool GammuEngine::fetchAndRaise(int folder, int location, EngineEvents& sink)
{
    GSM_MultiSMSMessage sms;
    std::memset(&sms, 0, sizeof sms);
    sms.Number = 0;
    sms.SMS[0].Folder = folder;
    sms.SMS[0].Location = location;
    if (!check(GSM_GetSMS(m_sm, &sms), "fetch"))
        return false;
    for (int i = 0; i < sms.Number; ++i) {
        GSM_SMSMessage& one = sms.SMS[i];
        if (one.PDU == SMS_Status_Report) {
            sink.deliveryReport(reportOf(one));
            if (m_autoDeleteReports)
                check(GSM_DeleteSMS(m_sm, &one), "delete report");
        } else {
            // It leaves the device through deleteReceived(), once taken.
            raiseKept(messageOf(one), sink);
        }
    }
    return true;
}

void GammuEngine::sweepInbox(EngineEvents& sink)
{
    // Received messages still in the device, raised in the order of the
    // centre's time stamps: unread ones (arrived while nobody took them) and
    // read ones an earlier run read but did not record or could not delete
    // (the application skips those it holds already).
    QList<StoredMessage> waiting;
    forEachStored("sweep", [&](GSM_SMSMessage& one) {
        if (one.PDU == SMS_Status_Report) {
            if (m_autoDeleteReports)
                check(GSM_DeleteSMS(m_sm, &one), "delete report");
            return;
        }
        if ((one.State == SMS_UnRead || one.State == SMS_Read) && one.InboxFolder) {
            StoredMessage m = messageOf(one);
            m.status = one.State == SMS_UnRead ? 1 : 2;
            waiting.append(m);
        }
    });
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const StoredMessage& a, const StoredMessage& b) { return a.time < b.time; });
    for (const StoredMessage& m : waiting)
        raiseKept(m, sink);
}

void GammuEngine::raiseKept(StoredMessage msg, EngineEvents& sink)
{
    // Raised once: until it is deleted, a later sweep or announcement finds it again.
    const auto key = qMakePair(msg.folder, msg.location);
    if (m_raised.contains(key))
        return;
    m_raised.insert(key);
    msg.kept = true;
    sink.smsReceived(msg);
}

bool GammuEngine::deleteReceived(const StoredMessage& msg)
{
    if (!msg.kept || !ready())
        return false;
    GSM_SMSMessage one;
    std::memset(&one, 0, sizeof one);
    one.Folder = msg.folder;
    one.Location = msg.location;
    if (!check(GSM_DeleteSMS(m_sm, &one), "delete"))
        return false;
    m_raised.remove(qMakePair(msg.folder, msg.location));
    return true;
}

bool GammuEngine::forEachStored(const char* what, const std::function<void(GSM_SMSMessage&)>& each,
                                const std::function<void(int folder, int location)>& unreadable)
{
    GSM_MultiSMSMessage sms;
    std::memset(&sms, 0, sizeof sms);
    bool start = true;
    int lastUnreadable = -1;
    for (int guard = 0; guard < 1000; ++guard) {
        sms.Number = 0;
        if (start) {
            sms.SMS[0].Folder = 0;
            sms.SMS[0].Location = 0;
        }
        const GSM_Error e = GSM_GetNextSMS(m_sm, &sms, start ? TRUE : FALSE);
        start = false;
        if (e == ERR_CORRUPTED && sms.SMS[0].Location > 0 && sms.SMS[0].Location != lastUnreadable) {
            // A location whose content libgammu cannot decode: it stays, and the walk goes on after it.
            lastUnreadable = sms.SMS[0].Location;
            if (unreadable)
                unreadable(sms.SMS[0].Folder, sms.SMS[0].Location);
            continue;
        }
        if (e == ERR_EMPTY)
            return true;  // the end of the walk
        if (e != ERR_NONE) {
            check(e, what);
            return false;
        }
        for (int i = 0; i < sms.Number; ++i)
            each(sms.SMS[i]);
    }
    return true;
}

bool GammuEngine::devicePresent()
{
    // libgammu does not notice a device that went away while idle (unplugged,
    // or its line closed): its device file is gone then. Checked once a second.
    if (!m_settings.device.startsWith(QLatin1Char('/')))
        return true;
    if (m_presenceChecked.isValid() && m_presenceChecked.elapsed() < 1000)
        return true;
    m_presenceChecked.start();
    return QFileInfo::exists(m_settings.device);
}

bool GammuEngine::ready()
{
    if (m_reconnecting || (m_sm && !m_broken && m_resync))
        return resync();
    return isOpen();
}

bool GammuEngine::resync()
{
    const ConnectSettings settings = m_settings;
    const bool reject = m_rejectCalls, autoDelete = m_autoDeleteReports;
    const auto raised = m_raised;  // the same device: their deletion is still on the way
    QString reason;
    const bool ok = open(settings, &reason);
    m_rejectCalls = reject;
    m_autoDeleteReports = autoDelete;
    m_raised = raised;
    m_lastReconnect.start();
    // A device that is still there but did not answer this time (it may be
    // busy finishing a send) gets another try at the next operation; one
    // that is gone stays lost.
    m_reconnecting = !ok && settings.device.startsWith(QLatin1Char('/')) && QFileInfo::exists(settings.device);
    if (!ok && !m_reconnecting) {
        // Keep a state machine around so that isOpen() reports the loss.
        m_broken = true;
        m_sm = GSM_AllocStateMachine();
    }
    return ok;
}

bool GammuEngine::poll(EngineEvents& sink)
{
    if (m_reconnecting) {
        if (m_lastReconnect.isValid() && m_lastReconnect.elapsed() < kReconnectPauseMs)
            return true;
        if (!resync())
            return isOpen();
    }
    if (!m_sm)
        return false;
    if (m_broken)
        return false;
    if (m_resync && !resync())
        return isOpen();
    if (m_sweepInbox && sink.takesMessages()) {
        m_sweepInbox = false;
        sweepInbox(sink);
    }
    // Calls announced by the previous poll, now that the control's current
    // RejectIncomingCall has been passed in.
    while (!m_pending->callsToReject.isEmpty()) {
        const int id = m_pending->callsToReject.takeFirst();
        if (m_rejectCalls)
            check(GSM_CancelCall(m_sm, id, TRUE), "reject");
    }
    if (GSM_ReadDevice(m_sm, FALSE) < 0 || !GSM_IsConnected(m_sm) || !devicePresent())
        m_broken = true;
    // Work left by the callbacks, outside them.
    while (!m_pending->messages.isEmpty())
        sink.smsReceived(m_pending->messages.takeFirst());
    while (!m_pending->reports.isEmpty())
        sink.deliveryReport(m_pending->reports.takeFirst());
    while (!m_pending->ussd.isEmpty())
        sink.ussd(m_pending->ussd.takeFirst());
    while (!m_pending->calls.isEmpty()) {
        const auto c = m_pending->calls.takeFirst();
        sink.call(c.first, c.second);
    }
    if (!m_pending->toFetch.isEmpty() && !sink.takesMessages()) {
        // Nobody takes messages: they stay unread, raised by a sweep once someone does.
        m_pending->toFetch.clear();
        m_sweepInbox = true;
    }
    while (!m_pending->toFetch.isEmpty() && !m_broken) {
        const auto l = m_pending->toFetch.takeFirst();
        fetchAndRaise(l.folder, l.location, sink);
    }
    return !m_broken;
}

}  // namespace varkul::engine
