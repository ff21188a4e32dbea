// A GSM modem simulator on a pseudo-terminal, for the engine tests.
//
// It answers the AT dialogue of a plain GSM modem: echo (ATE0/ATE1), a final
// result code for every command, identity (+CGMI/+CGMM/+CGMR/+CGSN, +CIMI), signal
// (+CSQ), battery (+CBC), network (+CREG/+COPS), clock (+CCLK), message centre
// (+CSCA), PIN (+CPIN), PDU mode (+CMGF), sending with the "> " prompt
// (+CMGS, PDU or text mode), stored messages (+CPMS/+CMGL/+CMGR/+CMGD/+CMGW),
// +CNMI routing of incoming messages (+CMTI or +CMT) and status reports
// (+CDS or +CDSI), USSD (+CUSD), calls (ATD, ATH, RING/+CLIP).
//
// Faults are rules on a command prefix: an error answer, a +CMS ERROR, no
// answer at all, a delay, or the line going away (the pseudo-terminal is
// closed). A global latency delays every answer.
//
// Thread-safe: the test thread configures and inspects it while its own
// thread serves the line. Extend it by adding a branch to handle() in
// ModemSim.cpp; commands it does not know get "ERROR".
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace modemsim {

// A message the simulated modem sent on the operator's behalf (decoded SMS-SUBMIT).
struct SentMessage {
    QString number;
    QString text;          // decoded user data, without the user data header
    bool ucs2 = false;
    int messageClass = -1; // 0 flash, -1 none
    bool statusReport = false;
    int validity = -1;     // relative validity octet, -1 when absent
    int concatRef = -1, concatPart = 0, concatTotal = 0;  // -1: not a part of a long message
    int reference = 0;     // the message reference the simulator answered with
    std::string pdu;       // hex, as received (without the message centre octets)
};

struct StoredSms {
    int index = 0;
    int status = 0;        // 0 unread, 1 read, 2 unsent, 3 sent (as in +CMGL)
    std::string pdu;       // hex, with the message centre octets
};

// Unsolicited: writes `text` (raw bytes, line ends included) and then answers normally.
// Answer: writes `text` in place of the normal answer.
enum class FaultKind { Error, CmsError, CmeError, NoAnswer, Delay, Hangup, Garbage, Unsolicited, Answer };

struct Fault {
    std::string prefix;    // upper-case command prefix, e.g. "AT+CMGS"
    FaultKind kind = FaultKind::Error;
    int code = 0;          // error code or delay in ms
    int times = -1;        // how many commands it affects; -1 always
    bool afterPrompt = false;  // for +CMGS: apply after the PDU was received, not at the command
    std::string text;      // for Unsolicited
    int every = 1;         // hits the 1st matching command, then every `every`-th (2: every other one)
    bool whole = false;    // only a command that is the prefix itself ("AT" but not "AT+CSQ")
    int seen = 0;          // matching commands so far (kept by the simulator)
};

// A fault rule in one line: makeFault("AT+CMGS", FaultKind::CmsError, 500, 1, true).
inline Fault makeFault(const std::string& prefix, FaultKind kind, int code = 0, int times = -1, bool afterPrompt = false)
{
    Fault f;
    f.prefix = prefix;
    f.kind = kind;
    f.code = code;
    f.times = times;
    f.afterPrompt = afterPrompt;
    return f;
}

class ModemSim {
public:
    ModemSim();
    ~ModemSim();
    ModemSim(const ModemSim&) = delete;
    ModemSim& operator=(const ModemSim&) = delete;

    // The slave side of the pseudo-terminal that an engine opens.
    std::string devicePath() const { return m_slavePath; }
    // Makes <dir>/<name> a symbolic link to the device (e.g. a COMn link).
    bool linkAs(const std::string& dir, const std::string& name) const;

    // --- device state -------------------------------------------------------
    void setIdentity(const std::string& manufacturer, const std::string& model, const std::string& revision,
                     const std::string& imei);
    void setImsi(const std::string& imsi);  // "": AT+CIMI answers ERROR
    void setSignal(int rssi);              // 0..31, 99 unknown
    void setBattery(int percent);          // -1: +CBC answers ERROR
    void setNetwork(const std::string& operatorName, int regStatus = 1);  // 1 home, 5 roaming, 0 none
    void setSmsc(const std::string& number);
    std::string smsc() const;
    void setPinRequired(const std::string& pin);  // SIM asks for this PIN until it is entered
    bool pinEntered() const;
    std::string clock() const;             // last clock set, "yy/MM/dd,hh:mm:ss+zz"
    void setUssdReply(const std::string& text, int status = 0);  // answer to AT+CUSD=1,"code"
    // Like some Huawei modems: USSD codes and replies only as packed 7-bit hexadecimal
    // (a plain code gets ERROR).
    void setUssdPacked(bool on);
    std::string lastUssdCode() const;  // the last code asked for, unpacked
    // The answer to the next USSD requests as the modem writes it, e.g.
    // "+CUSD: 0,\"C8329BFD06\",15" (raw bytes: any coding a real modem uses);
    // empty: the answer is built from setUssdReply().
    void setUssdAnswerLine(const std::string& line);

    // --- incoming traffic ---------------------------------------------------
    // A message from number arrives; routed by the current +CNMI (stored and
    // announced by +CMTI, or shown directly with +CMT). Long texts with
    // concatenation parts: use deliverPart().
    void deliverSms(const QString& from, const QString& text);
    void deliverPart(const QString& from, const QString& text, int ref, int part, int total);
    // A status report for a sent message reference (st 0 delivered, 0x30.. failed).
    void deliverReport(int reference, const QString& recipient, int st = 0);
    // A message that is already in memory before the test starts.
    int storeSms(const QString& from, const QString& text, bool read = false, const std::string& mem = "SM");
    // Any PDU (hex, with the message centre octets), stored as it is; status as in +CMGL.
    int storePdu(const std::string& pdu, int status = 0, const std::string& mem = "SM");
    void ring(const std::string& number);  // RING and +CLIP
    void sendUnsolicited(const std::string& line);  // any text, a line ending is added
    void sendRaw(const std::string& bytes);

    // --- faults -------------------------------------------------------------
    void setLatencyMs(int ms);             // every answer
    void addFault(const Fault& f);
    void clearFaults();
    void delayCommand(const std::string& prefix, int ms) { addFault(makeFault(prefix, FaultKind::Delay, ms)); }
    // Closes the line now (the device disappears).
    void hangup();

    // --- observations ---------------------------------------------------------
    std::vector<SentMessage> sent() const;
    void clearSent();
    // The message reference the next accepted message gets (1..255; wraps to 1 after 255).
    void setNextReference(int reference);
    std::vector<std::string> commands() const;   // every command line received, in order
    void clearCommands();
    std::vector<StoredSms> stored(const std::string& mem = "SM") const;
    std::string cnmi() const;                     // parameters of the last AT+CNMI=, e.g. "2,1,0,2,0"
    bool callActive() const;
    std::string lastDialled() const;
    // Waits until pred() holds or ms run out (checked whenever the line does something).
    bool waitFor(const std::function<bool()>& pred, int ms);
    // Writes every line in and out to stderr when set (also by env MODEMSIM_TRACE=1).
    void setTrace(bool on) { m_trace = on; }

    // Encoders shared with tests that want to build their own PDUs.
    static std::string deliverPdu(const QString& from, const QString& text, const std::string& udhHex = {},  // scts: yyMMddhhmmsszz
                                  const std::string& scts = "26121610000000");
    static std::string statusReportPdu(int reference, const QString& recipient, int st);

private:
    void serve();
    void handleLine(const std::string& line);
    void handle(const std::string& cmd);
    void handlePduBody(const std::string& body);
    void reply(const std::string& text);   // adds CR LF around
    void ok() { reply("OK"); }
    void error() { reply("ERROR"); }
    void write(const std::string& bytes);
    bool applyFault(const std::string& upper, bool atPrompt);
    void notify();
    int storeLocked(const std::string& mem, int status, const std::string& pdu);

    int m_master = -1, m_slaveKeep = -1;
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_trace = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_buffer;
    bool m_echo = true;
    bool m_pduMode = false;
    bool m_awaitingPdu = false;
    int m_pduLength = 0;
    std::string m_pduCommand;
    bool m_lineDown = false;

    std::string m_manufacturer = "Simcom", m_model = "SIM800", m_revision = "1418B05SIM800L24",
                m_imei = "356938035643809", m_imsi = "432110123456789";
    int m_rssi = 20, m_battery = 80, m_regStatus = 1;
    std::string m_operator = "IR-MCI", m_smsc = "+989350001500", m_clock = "26/12/16,10:00:00+14";
    std::string m_pin, m_ussdReply = "Your credit is 1000 Rials";
    int m_ussdStatus = 0;
    bool m_ussdPacked = false;
    std::string m_lastUssdCode;
    std::string m_ussdAnswerLine;
    bool m_pinOk = true;
    std::string m_cnmi = "0,0,0,0,0";
    std::string m_readMem = "SM", m_writeMem = "SM", m_recvMem = "SM";
    std::map<std::string, std::map<int, StoredSms>> m_memory;
    int m_nextReference = 1;
    bool m_callActive = false;
    std::string m_lastDialled;
    int m_latencyMs = 0;
    std::vector<Fault> m_faults;
    std::vector<SentMessage> m_sent;
    std::vector<std::string> m_commands;
};

}  // namespace modemsim
