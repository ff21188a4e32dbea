// The modem bank: the modems beyond the first one, each with its own modem
// control (its own worker thread) and its own session, and the pacing of the
// first modem. The connection page keeps connecting the first modem; the bank
// connects the others, one or all, and tells the window's send which
// controls it may use (SenderBuilder.h builds the senders from it).
//
// The list lives in "modems.txt" in the program folder (UTF-8 with a
// byte-order mark, CR LF, like the other side files): a header line
// "Varkul modems 1", then one modem a line, fields separated by tabs:
//     PORT, SPEED <tab> mode <tab> protocol <tab> interval <tab> daily limit <tab> PIN
// mode 1..4 and protocol 1..3 as on the connection page; interval: seconds
// between two messages (0 none); daily limit: messages per SIM a day (0 none).
// The port "*" stands for the first modem (the connection page's, whatever
// its port): only its interval and daily limit are read. A damaged line is
// skipped and said so; the rest of the file is used.
//
// While a send uses a modem (it holds the modem's lease) the bank refuses to
// remove it, connect or disconnect it, or change its port, and says so.
//
// An entry may name an SMS centre by its SMPP parameter instead of a port
// ("smpp://SYSTEM_ID@HOST:PORT?window=50"; mode, protocol and PIN do not
// apply). Its password is never written to the file: connecting takes it
// from passwords() (remembered in this run, the desktop's secret store, else
// asked), and the port search never tries such an entry.
//
// No widgets: the modems page shows the bank and passes clicks to it.
#pragma once

#include "ModemSession.h"
#include "SmppPasswords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TKylixSMS;

namespace varkul::modem {

inline constexpr int kMaxBankModems = 64;
inline constexpr int kMaxIntervalSec = 24 * 60 * 60;
inline constexpr int kMaxDailyLimit = 1000000;

// One modem of the list, as the operator set it.
struct BankModem {
    QString parameter;        // "PORT, SPEED"
    int mode = 1;             // 1 COM port, 2 infrared, 3 Bluetooth, 4 USB
    int protocol = 1;         // 1 AT command, 2 Nokia FBus, 3 Nokia MBus
    QString pin;
    int intervalSec = 0;      // shortest time between two messages; 0 none
    int dailyLimit = 0;       // messages per SIM a day; 0 none

    bool operator==(const BankModem&) const = default;
};

// Why an entry cannot be taken (empty when it can): the Persian text.
QString checkModem(const BankModem& modem);

// The side file's text and its reading. parseModemList skips damaged lines and
// lines beyond kMaxBankModems, one Persian line in *problems for each.
// first: the first modem's line (its parameter unused); written when it has
// an interval or a limit.
QString formatModemList(const QList<BankModem>& modems, const BankModem& first = {});
QList<BankModem> parseModemList(const QString& text, QStringList* problems = nullptr, BankModem* first = nullptr);

// The port part of a parameter ("COM3" of "COM3, 9600"), trimmed; for an SMS
// centre the parameter without its options ("smpp://ID@HOST:PORT").
QString portOf(const QString& parameter);
// How the operator knows a modem: its port ("COM3"), or an SMS centre's
// account ("ID@HOST:PORT", never its options).
QString labelOf(const QString& parameter);
// Whose count of the day a modem adds to: the SIM's IMSI; without one an SMS
// centre's account, else the port.
QString simKeyOf(const QString& imsi, const QString& parameter);

// The first modem's line of the list (its port "*").
inline const QString kFirstModemPort = QStringLiteral("*");

class ModemBank : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected };

    // first / firstSession: the first modem (the connection page's), outliving the bank.
    ModemBank(TKylixSMS* first, ModemSession* firstSession, QObject* parent = nullptr);
    ~ModemBank() override;

    // "modems.txt" in the program folder.
    static QString listFile();

    // Reads the list file (a missing file is an empty list). Replaces the list
    // only while no modem of it is connected. *problems: the skipped lines;
    // false with *error when the file could not be read.
    bool load(QString* error = nullptr, QStringList* problems = nullptr);

    int count() const { return int(entries_.size()); }
    const BankModem& modem(int i) const;
    TKylixSMS* control(int i) const;
    ModemSession* session(int i) const;
    State state(int i) const;
    // Read at connect; empty while disconnected or when the device gives none.
    QString imsi(int i) const;
    QString label(int i) const { return labelOf(modem(i).parameter); }
    // simKeyOf the entry.
    QString simKey(int i) const;

    // The first modem: the connection page's control, its session, its
    // pacing (interval and daily limit; its parameter is the control's), its
    // SIM's IMSI (read once a connection) and key.
    TKylixSMS* firstControl() const { return first_; }
    ModemSession* firstSession() const { return firstSession_; }
    BankModem firstModem() const;
    QString firstImsi();
    QString firstSimKey();
    // The same without waiting, for the list: read once the first modem has
    // connected; until then (or when it tells none) no key, and an empty IMSI.
    QString knownFirstImsi() const { return firstImsiRead_ ? firstImsi_ : QString(); }
    std::optional<QString> knownFirstSimKey() const;
    // Sets the first modem's interval and daily limit (the rest of modem is
    // not used) and saves the list; false with *error as update().
    bool setFirstPacing(const BankModem& modem, QString* error = nullptr);

    // A send's hold on the first modem (i = -1) or an entry: as long as one
    // lease lives, the modem is in a send.
    std::shared_ptr<void> lease(int i);
    bool inSend(int i) const;

    // Each edit saves the list; false with *error (Persian) when the entry is
    // refused (checkModem, a port already listed or the first modem's) or the
    // file could not be written (the list then stays as it was).
    bool add(const BankModem& modem, QString* error = nullptr);
    // A changed port takes effect at the next connect.
    bool update(int i, const BankModem& modem, QString* error = nullptr);
    // Disconnects the modem first; false while it is connecting.
    bool remove(int i, QString* error = nullptr);

    // Connects one entry with its own settings (never touching "cnn.vkl").
    // The device options of the first modem (calls rejected, reports deleted)
    // are given to it first. An SMS centre takes its password from
    // passwords() first; a refused bind forgets it. *error (Persian): why it
    // is not connected (empty when the operator cancelled the password prompt).
    bool connectModem(int i, QString* error = nullptr);
    // False with *error (Persian) while a send uses it, or when the device refused.
    bool disconnectModem(int i, QString* error = nullptr);
    // Every entry not connected / every connected entry; the count that connected / remain.
    int connectAll();
    void disconnectAll();
    // Rereads the device information of the connected entries.
    void refreshAll();
    // Gives every entry's control the first modem's options: the device
    // options (calls rejected, reports deleted; at once on a connected modem)
    // and the send options of the settings and sending pages.
    void followFirst();

    // The port search for the list: tries the ports in searchOrder() that are
    // neither the first modem's nor listed (by the device they stand for), and
    // returns the parameters where a device answered with a reception level.
    // Finds every such port (nothing is kept connected, nothing is added).
    // cancelSearch() stops after the current port.
    QStringList searchPorts(int mode = 1, int protocol = 1, const QString& pin = QString());
    void cancelSearch() { cancelSearch_ = true; }
    bool searching() const { return searching_; }

    // The passwords of SMS-centre accounts for this run (the window's pages
    // share them and give them their prompt).
    SmppPasswords& passwords() { return passwords_; }

signals:
    // An entry was added, changed or removed, or the list was loaded.
    void listChanged();
    // An entry's state or device information changed.
    void modemChanged(int i);
    // A control was made for an entry: the window connects its events.
    void controlCreated(TKylixSMS* control);
    // An entry's device went away while connected (it is disconnected now).
    void modemLost(const QString& label);
    // The search is about to try a port.
    void searchAttempt(const QString& parameter);
    // The first modem's IMSI, read after its connect, is known.
    void firstImsiKnown();

private:
    struct Entry;
    Entry& makeEntry(const BankModem& modem);
    int indexOf(const Entry* e) const;
    // Writes "modems.txt"; false with *error (never empty) when it cannot.
    bool save(const QList<BankModem>& modems, QString* error);
    bool save(const QList<BankModem>& modems, const BankModem& first, QString* error);
    QList<BankModem> modems() const;
    // Why `parameter` cannot be listed at index `self` (-1 new), empty when it can.
    QString conflict(const QString& parameter, int self) const;
    QString deviceOf(const QString& parameter) const;
    bool inUse(const QString& parameter, int self) const;

    // Why entry i (-1 the first modem) cannot change now (a send uses it), empty when it can.
    QString busyWith(int i) const;

    TKylixSMS* first_;
    ModemSession* firstSession_;
    QString firstImsi_;
    bool firstImsiRead_ = false;
    bool firstImsiAsked_ = false;  // a read without waiting is under way
    quint64 firstConnection_ = 0;  // counts the first modem's disconnects
    BankModem firstPacing_;
    std::shared_ptr<int> firstLease_ = std::make_shared<int>(0);
    std::vector<std::unique_ptr<Entry>> entries_;
    bool searching_ = false;
    bool cancelSearch_ = false;
    SmppPasswords passwords_;
};

// Persian texts of the bank.
extern const QString kModemPortTaken;      // the port is listed already or is the first modem's
extern const QString kModemListFull;       // kMaxBankModems reached
extern const QString kModemConnecting;     // cannot remove while it connects
extern const QString kModemNoDevice;       // nothing usable answered on the port
extern const QString kModemInSend;         // a send uses the modem: it cannot change now

}  // namespace varkul::modem
