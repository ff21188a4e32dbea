#include "NativeAtEngine.h"

#include <algorithm>

#include "AtText.h"
#include "ConnectionChecks.h"
#include "NativeEngine.h"
#include "Pdu.h"

#include <QRandomGenerator>
#include <QThread>

namespace varkul::engine::native {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kQuickMs = 5000;    // ordinary commands
constexpr int kProbeMs = 500;     // the first words with a modem that may not be there
constexpr int kSilentMs = 1000;   // commands to a modem that did not answer the last ones

int folderFor(const QByteArray& memory, bool received) {
    const int base = memory == "ME" ? 3 : 1;
    return base + (received ? 0 : 1);
}

QByteArray quoted(const QString& s) { return '"' + s.toUtf8() + '"'; }

QByteArray storageKey(const QByteArray& memory, int index) { return memory + ':' + QByteArray::number(index); }

}  // namespace

NativeAtEngine::NativeAtEngine() : reference_(int(QRandomGenerator::global()->bounded(256))) {}

NativeAtEngine::~NativeAtEngine() { close(); }

bool NativeAtEngine::isOpen() const { return port_.isOpen() && channel_ && !channel_->closed(); }

AtReply NativeAtEngine::run(const QByteArray& command, int timeoutMs) {
    if (!channel_) {
        AtReply closed;
        closed.status = AtReply::Status::Closed;
        return closed;
    }
    // A modem that has stopped answering gets short waits until it speaks
    // again, so a round of status queries does not block for minutes.
    if (silentCommands_ >= 1) timeoutMs = std::min(timeoutMs, kSilentMs);
    const AtReply r = channel_->command(command, timeoutMs);
    silentCommands_ = r.status == AtReply::Status::Timeout ? silentCommands_ + 1 : 0;
    return r;
}

bool NativeAtEngine::open(const ConnectSettings& settings, QString* reason) {
    close();
    auto fail = [&](const QString& why) {
        if (reason) *reason = why;
        close();
        return false;
    };
    if (settings.protocol != 1) return fail(QStringLiteral("this engine speaks AT commands only"));
    if (settings.mode == 2) return fail(QStringLiteral("infrared ports are not supported"));
    const QString path = settings.device.trimmed();
    if (path.isEmpty())
        return fail(settings.parameter.trimmed().isEmpty() ? QStringLiteral("no port given")
                                                           : QStringLiteral("no such port: %1").arg(settings.parameter));
    if (isBluetoothAddress(path))
        return fail(QStringLiteral("the native engine needs a serial device (such as /dev/rfcomm0) for a Bluetooth "
                                   "modem; bind the address with rfcomm or choose the gammu engine"));
    QString why;
    if (!port_.open(path, settings.speed > 0 ? settings.speed : 115200, &why)) return fail(why);
    // The AT dialogue goes to the file VARKUL_MODEM_LOG names, when the control asks for a log.
    if (settings.log) port_.setLog(qEnvironmentVariable("VARKUL_MODEM_LOG"));
    channel_ = std::make_unique<AtChannel>(port_);
    memory_.clear();
    silentCommands_ = 0;
    undecodable_.clear();
    raised_.clear();

    // Wake the modem: leave any half-typed message behind, switch echo off.
    AtReply r = run("ATE0", kProbeMs);
    for (int attempt = 0; attempt < 2 && r.status == AtReply::Status::Timeout; ++attempt) {
        port_.write("\x1b\r", 100);
        channel_->pump(100);
        channel_->discardInput();
        r = run("ATE0", kProbeMs);
    }
    if (r.status == AtReply::Status::Timeout) return fail(QStringLiteral("no modem answers on %1").arg(path));
    if (r.status == AtReply::Status::Closed) return fail(QStringLiteral("the line to %1 went away").arg(path));
    if (!r.ok() && !run("AT", kProbeMs).ok()) return fail(QStringLiteral("the device on %1 refuses AT commands").arg(path));

    run("AT+CMEE=1");

    // The SIM.
    r = run("AT+CPIN?", kQuickMs);
    QByteArray pinState = r.value("+CPIN:");
    if (pinState.startsWith("SIM PIN") || pinState.startsWith("PH-SIM PIN")) {
        if (settings.pin.isEmpty()) return fail(QStringLiteral("the SIM asks for its PIN code"));
        if (!isPinCode(settings.pin))
            return fail(QStringLiteral("a PIN code is 4 to 8 digits"));
        if (!run("AT+CPIN=" + quoted(settings.pin), 20000).ok())
            return fail(QStringLiteral("the SIM refused the PIN code"));
        // The SIM needs a moment before it serves messages.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            r = run("AT+CPIN?", kQuickMs);
            if (r.value("+CPIN:").startsWith("READY")) break;
            QThread::msleep(200);
        }
    } else if (pinState.startsWith("SIM PUK") || pinState.startsWith("PH-SIM PUK")) {
        return fail(QStringLiteral("the SIM is blocked and asks for its PUK code"));
    } else if (r.final == AtFinal::CmeError && r.errorCode == 10) {
        return fail(QStringLiteral("no SIM card in the modem"));
    }

    if (!run("AT+CMGF=0").ok()) return fail(QStringLiteral("the modem does not offer PDU mode"));
    // Texts the modem writes (USSD answers) are then in the GSM alphabet, a byte a septet.
    gsmCharset_ = run("AT+CSCS=\"GSM\"").ok();
    run("AT+CSMS=0");

    // Routing of what arrives: messages stored and announced by location (so
    // a message stays in the modem until its event has been raised), reports
    // handed over directly; fallbacks for modems that refuse some values.
    static const char* const routes[] = {"AT+CNMI=2,1,0,1,0", "AT+CNMI=1,1,0,1,0", "AT+CNMI=2,1,0,2,0",
                                         "AT+CNMI=1,1,0,2,0", "AT+CNMI=2,1,0,0,0", "AT+CNMI=1,1,0,0,0",
                                         "AT+CNMI=2,2,0,1,0", "AT+CNMI=1,2,0,1,0"};
    for (const char* route : routes)
        if (run(route).ok()) break;
    callerIdOn_ = run("AT+CLIP=1").ok();
    waitingPending_ = true;
    if (!isOpen()) return fail(QStringLiteral("the line to %1 went away").arg(path));
    return true;
}

void NativeAtEngine::close() {
    channel_.reset();
    port_.close();
}

QString NativeAtEngine::identity(const QByteArray& command, const char* prefix) {
    const AtReply r = run(command);
    if (!r.ok() || r.lines.isEmpty()) return {};
    QByteArray v = r.lines.first();
    if (v.startsWith(prefix)) v = v.mid(qstrlen(prefix)).trimmed();
    if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
    return QString::fromUtf8(v).trimmed();
}

QString NativeAtEngine::manufacturer() { return identity("AT+CGMI", "+CGMI:"); }
QString NativeAtEngine::model() { return identity("AT+CGMM", "+CGMM:"); }
QString NativeAtEngine::firmware() { return identity("AT+CGMR", "+CGMR:"); }
QString NativeAtEngine::imei() { return identity("AT+CGSN", "+CGSN:"); }
QString NativeAtEngine::imsi() { return identity("AT+CIMI", "+CIMI:"); }
QString NativeAtEngine::hardware() { return {}; }

QString NativeAtEngine::deviceTime() {
    const AtReply r = run("AT+CCLK?");
    if (!r.ok()) return {};
    const auto clock = parseCclk(r.value("+CCLK:"));
    return clock ? formatDeviceTime(*clock) : QString();
}

bool NativeAtEngine::setDeviceTime(const QString& text) {
    const auto clock = parseDeviceTime(text);
    if (!clock) return false;
    return run("AT+CCLK=\"" + formatCclk(*clock) + '"').ok();
}

QString NativeAtEngine::smsc() {
    const AtReply r = run("AT+CSCA?");
    if (!r.ok()) return {};
    const QList<QByteArray> f = atFields(r.value("+CSCA:").prepend("+CSCA:"));
    return f.isEmpty() ? QString() : atString(f.first());
}

bool NativeAtEngine::setSmsc(const QString& number) {
    const QString n = number.trimmed();
    if (!isDialableNumber(n)) return false;
    return run("AT+CSCA=" + quoted(n) + (n.startsWith(u'+') ? ",145" : ",129")).ok();
}

QString NativeAtEngine::networkInfo() {
    run("AT+COPS=3,0");
    const AtReply r = run("AT+COPS?");
    if (!r.ok()) return {};
    const QList<QByteArray> f = atFields(r.value("+COPS:").prepend("+COPS:"));
    return f.size() >= 3 ? atString(f[2]) : QString();
}

int NativeAtEngine::batteryLevel() {
    const AtReply r = run("AT+CBC");
    if (!r.ok()) return -1;
    const QList<QByteArray> f = atFields(r.value("+CBC:").prepend("+CBC:"));
    bool ok = false;
    const int level = f.size() >= 2 ? f[1].toInt(&ok) : -1;
    return ok ? std::clamp(level, 0, 100) : -1;
}

int NativeAtEngine::receptionLevel() {
    const AtReply r = run("AT+CSQ");
    if (!r.ok()) return -1;
    const QList<QByteArray> f = atFields(r.value("+CSQ:").prepend("+CSQ:"));
    bool ok = false;
    const int rssi = f.isEmpty() ? -1 : f[0].toInt(&ok);
    if (!ok) return -1;
    if (rssi == 99 || rssi < 0) return 0;  // the modem answers but knows no signal
    return std::clamp(rssi * 100 / 31, 0, 100);
}

int NativeAtEngine::sendSms(const QString& number, const QString& text, const SendSettings& settings) {
    sentReferences_.clear();
    if (!isOpen()) return 0;
    SubmitOptions options;
    options.concatenated = settings.concatenated;
    options.flash = settings.flash;
    options.deliveryReport = settings.deliveryReport;
    options.validity = settings.validity;
    reference_ = reference_ % 255 + 1;
    const QList<SubmitPdu> parts = encodeSubmit(number.trimmed(), text, options, reference_);
    if (parts.isEmpty()) return 0;
    const int timeoutMs = (settings.timeoutSec > 0 ? std::min(settings.timeoutSec, 86400) : 30) * 1000;
    const int attempts = 1 + std::max(0, settings.retries);
    int reference = 0;
    for (const SubmitPdu& part : parts) {
        bool sent = false;
        bool silent = false;  // the last attempt got no answer at all (no prompt)
        for (int a = 0; a < attempts && !sent && isOpen(); ++a) {
            const AtReply r = channel_->sendPdu(part.tpduLength, part.hex, timeoutMs);
            sent = r.ok();
            if (sent) {
                reference = atFields("+CMGS: " + r.value("+CMGS:")).value(0).toInt();
                break;
            }
            // A modem that took the whole message and went away before its
            // answer may have sent it: it is not tried again, here or on
            // another modem.
            if (channel_->givenThenLost()) return kSendUnanswered;
            // A modem that ran out of time may still send the message and say
            // so late: it is busy until it answers, so nothing goes out again
            // before its answer, which gets one more timeout. Without one the
            // message may have gone: it is not tried again.
            const int late = channel_->lateSendAnswer(timeoutMs);
            if (late == AtChannel::kNoLateAnswer) return kSendUnanswered;
            if (late >= 0) {
                sent = true;
                reference = late;
            }
            silent = !sent && r.status == AtReply::Status::Timeout;
        }
        if (!sent) return silent ? kSendNoAnswer : 0;
        sentReferences_ << reference;
    }
    return std::max(reference, 1);
}

bool NativeAtEngine::selectMemory(const QByteArray& memory) {
    if (memory.isEmpty() || memory == memory_) return true;
    for (char c : memory)  // a memory name as the modem gave it: "SM", "ME", "MT", "SR"
        if (c < 'A' || c > 'Z' || memory.size() != 2) return false;
    if (!run("AT+CPMS=\"" + memory + '"').ok()) return false;
    memory_ = memory;
    return true;
}

QList<QByteArray> NativeAtEngine::readableMemories() {
    // SIM and phone memory, in that order, as far as the modem offers them.
    QList<QByteArray> memories;
    const AtReply probe = run("AT+CPMS=?");
    const QByteArray offered = probe.value("+CPMS:");
    const QByteArray readable = offered.left(offered.indexOf(')') + 1);
    for (const char* m : {"SM", "ME"})
        if (readable.contains(QByteArray("\"") + m + '"')) memories.append(m);
    if (memories.isEmpty()) memories.append(QByteArray());  // whatever the modem reads now
    return memories;
}

QList<NativeAtEngine::Listed> NativeAtEngine::list(const QByteArray& memory, int which, bool* ok) {
    QList<Listed> out;
    if (ok) *ok = false;
    if (!selectMemory(memory)) return out;
    const AtReply r = run("AT+CMGL=" + QByteArray::number(which), 60000);
    if (!r.ok()) return out;
    if (ok) *ok = true;
    for (qsizetype i = 0; i + 1 < r.lines.size(); ++i) {
        if (!r.lines[i].startsWith("+CMGL:")) continue;
        const QList<QByteArray> f = atFields(r.lines[i]);
        const QByteArray pdu = r.lines[++i];
        // A location that does not parse is skipped: it is never read nor deleted.
        bool indexOk = false, statOk = false;
        const int index = f.value(0).trimmed().toInt(&indexOk);
        const int stat = f.value(1).trimmed().toInt(&statOk);
        if (!indexOk || !statOk || index < 0) continue;
        out.append(Listed{index, stat, pdu});
    }
    return out;
}

QList<StoredMessage> NativeAtEngine::readStored(bool& ok) {
    QList<StoredMessage> out;
    ok = false;
    if (!isOpen()) return out;
    const QByteArray before = memory_;
    for (const QByteArray& memory : readableMemories()) {
        // One memory the modem lists is enough: the others may be missing from it.
        bool listed = false;
        const QList<Listed> all = list(memory, 4, &listed);
        ok = ok || listed;
        for (const Listed& l : all) {
            const int status = l.stat >= 0 && l.stat <= 3 ? l.stat + 1 : 2;
            const int folder = folderFor(memory, l.stat <= 1);
            const auto pdu = decodePdu(l.pdu);
            if (!pdu) {
                // Listed with its location, so the operator can find it on the device.
                StoredMessage unreadable;
                unreadable.folder = folder;
                unreadable.location = l.index;
                unreadable.status = status;
                unreadable.memory = QString::fromLatin1(memory);
                unreadable.readable = false;
                out.append(unreadable);
                continue;
            }
            if (pdu->type == DecodedPdu::Type::StatusReport) continue;
            out.append(pdu->stored(folder, l.index, status));
        }
    }
    if (!before.isEmpty()) selectMemory(before);
    return out;
}

void NativeAtEngine::raiseWaiting(EngineEvents& sink) {
    // Received messages still in the modem are raised now: unread ones that
    // arrived while nobody took them (the program was not running, or nothing
    // received messages), and read ones that a previous run read but did not
    // record (it was killed first, or the disk was full) or could not delete.
    // The application skips those it holds already. They are raised in the
    // order of the centre's time stamps (the order they were sent in, not the
    // locations they happened to get) and leave the modem through deleteReceived().
    struct Waiting {
        QByteArray memory;
        Listed listed;
        QString time;
    };
    QList<Waiting> waiting;
    for (const QByteArray& memory : readableMemories())
        for (const Listed& l : list(memory, 4)) {
            if (l.stat > 1) continue;  // sent and unsent messages stay
            if (raised_.contains(storageKey(memory, l.index))) continue;
            const auto pdu = decodePdu(l.pdu);
            waiting.append({memory, l, pdu ? pdu->time : QString()});
        }
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) { return a.time < b.time; });
    for (const Waiting& w : waiting) raise(w.listed.pdu, w.memory, w.listed.index, sink, w.listed.stat + 1);
}

bool NativeAtEngine::deleteReceived(const StoredMessage& msg) {
    if (!msg.kept || !isOpen()) return false;
    const QByteArray memory = msg.memory.toLatin1();
    if (!selectMemory(memory)) return false;
    if (!run("AT+CMGD=" + QByteArray::number(msg.location)).ok()) return false;
    raised_.remove(storageKey(memory, msg.location));
    return true;
}

QString NativeAtEngine::folderName(int folder) {
    switch (folder) {
    case 1: return QStringLiteral("Inbox");
    case 2: return QStringLiteral("Outbox");
    case 3: return QStringLiteral("Phone Inbox");
    case 4: return QStringLiteral("Phone Outbox");
    default: return {};
    }
}

bool NativeAtEngine::dial(const QString& numberOrCode) {
    const QString code = numberOrCode.trimmed();
    if (code.isEmpty() || !isOpen()) return false;
    const bool service = (code.startsWith(u'*') || code.startsWith(u'#')) && code.endsWith(u'#');
    if (service) {
        for (QChar c : code)
            if (!(c.isDigit() || c == u'*' || c == u'#' || c == u'+')) return false;
        const AtReply r = run("AT+CUSD=1," + quoted(code) + ",15", 20000);
        if (r.ok()) {
            ussdPacked_ = false;
            return true;
        }
        // Some modems (Huawei) take the code only as packed septets, and answer alike.
        if (r.status != AtReply::Status::Error) return false;
        ussdPacked_ = run("AT+CUSD=1,\"" + packSeptets(code) + "\",15", 20000).ok();
        return ussdPacked_;
    }
    for (QChar c : code)
        if (!(c.isDigit() || c == u'*' || c == u'#' || c == u'+' || c == u'p' || c == u'w')) return false;
    return run("ATD" + code.toLatin1() + ';', 30000).ok();
}

bool NativeAtEngine::endCall() {
    if (!isOpen()) return false;
    if (run("ATH").ok()) return true;
    return run("AT+CHUP").ok();
}

void NativeAtEngine::endUssd() {
    if (isOpen()) run("AT+CUSD=2");
}

void NativeAtEngine::raise(const QByteArray& pduHex, const QByteArray& memory, int location, EngineEvents& sink,
                           int status) {
    const auto pdu = decodePdu(pduHex);
    if (!pdu) {
        // Stays where it is, reported once; we never delete what we could not read.
        if (location > 0) {
            const QByteArray where = storageKey(memory, location);
            if (!undecodable_.contains(where)) {
                undecodable_.insert(where);
                qWarning("varkul: the message at %s cannot be decoded; it stays in the modem", where.constData());
            }
        }
        return;
    }
    if (pdu->type == DecodedPdu::Type::StatusReport) {
        DeliveryReport report;
        report.location = location;
        report.number = pdu->number;
        report.time = pdu->dischargeTime;
        report.reference = pdu->reference;
        report.status = pdu->deliveryStatus();
        sink.deliveryReport(report);
        // Reports stay when the user wants them kept.
        if (location > 0 && deleteReports_ && selectMemory(memory))
            run("AT+CMGD=" + QByteArray::number(location));
        return;
    }
    StoredMessage msg = pdu->stored(location > 0 ? folderFor(memory, true) : 0, location, status);
    msg.memory = QString::fromLatin1(memory);
    msg.kept = location > 0;
    if (msg.kept) raised_.insert(storageKey(memory, location));
    sink.smsReceived(msg);
}

void NativeAtEngine::fetchStored(const QByteArray& memory, int index, bool report, EngineEvents& sink) {
    // While nobody takes messages, a new one stays unread; it is raised once someone does.
    if (!report && !sink.takesMessages()) {
        waitingPending_ = true;
        return;
    }
    if (raised_.contains(storageKey(memory, index))) return;  // raised already, its deletion is on the way
    if (!selectMemory(memory)) return;
    const AtReply r = run("AT+CMGR=" + QByteArray::number(index));
    if (!r.ok()) return;
    for (qsizetype i = 0; i + 1 < r.lines.size(); ++i) {
        if (!r.lines[i].startsWith("+CMGR:")) continue;
        raise(r.lines[i + 1], memory, index, sink);
        break;
    }
}

void NativeAtEngine::handle(const Urc& urc, EngineEvents& sink) {
    switch (urc.kind) {
    case AtUrc::NewMessageStored:
    case AtUrc::StatusReportStored: {
        const QList<QByteArray> f = atFields(urc.line);
        if (f.size() < 2) return;
        bool ok = false;
        const int index = f[1].toInt(&ok);
        if (ok) fetchStored(f[0], index, urc.kind == AtUrc::StatusReportStored, sink);
        return;
    }
    case AtUrc::NewMessage:
    case AtUrc::StatusReport:
        raise(urc.pdu, QByteArray(), 0, sink);
        return;
    case AtUrc::Ussd: {
        const QList<QByteArray> f = atFields(urc.line);
        if (f.size() >= 2) sink.ussd(ussdText(urc.line, ussdPacked_, gsmCharset_));
        return;
    }
    case AtUrc::Ring:
        if (rejectCalls_) endCall();
        if (!callerIdOn_) sink.call(QString(), 1);
        return;
    case AtUrc::CallerId: {
        const QList<QByteArray> f = atFields(urc.line);
        sink.call(f.isEmpty() ? QString() : atString(f.first()), 1);
        return;
    }
    default:
        return;
    }
}

bool NativeAtEngine::poll(EngineEvents& sink) {
    if (!channel_) return false;
    if (waitingPending_ && sink.takesMessages()) {
        waitingPending_ = false;
        raiseWaiting(sink);
    }
    channel_->pump(0);
    // Handling one code may run commands that set further codes aside.
    while (channel_ && channel_->hasUrcs()) {
        const QList<Urc> urcs = channel_->takeUrcs();
        if (urcs.isEmpty()) break;
        for (const Urc& u : urcs) handle(u, sink);
    }
    return isOpen();
}

}  // namespace varkul::engine::native

namespace varkul::engine {

std::unique_ptr<ModemEngine> createNativeEngine() { return std::make_unique<native::NativeAtEngine>(); }

}  // namespace varkul::engine
