/*
 * Keeps the list of extra modems beside the first one. It reads and writes the tab-separated
 * modems.txt, checks each entry, and owns one modem control and one session per entry; the first
 * modem's control and session are passed in and are not owned. parseModemList and formatModemList
 * convert between the file and BankModem values, and the first modem's pacing travels in the same
 * file under kFirstModemPort. Every change writes the file first and touches the entries only once
 * the write succeeded. Sends hold leases, shared copies of a modem's mark, whose use count marks
 * the modem busy. Connecting and removing can run while the list changes, so entries are tracked
 * by pointer and their index is looked up again.
 */
#include "ModemBank.h"

#include "PortResolver.h"
#include "ProgramFolder.h"
#include "TKylixSMS.h"
#include "TextFile.h"

#include <QFileInfo>
#include <QPointer>

namespace varkul::modem {

const QString kModemPortTaken = QStringLiteral("این درگاه در فهرست هست یا مودم اول به آن وصل است");
const QString kModemListFull = QStringLiteral("فهرست مودم ها پر است (حداکثر %1 مودم)");
const QString kModemNoDevice = QStringLiteral("هیچ سخت افزار مناسبی جهت اتصال و استفاده در این درگاه یافت نگردید");
const QString kModemConnecting = QStringLiteral("این مودم در حال اتصال است؛ کمی بعد دوباره امتحان کنید");
const QString kModemInSend = QStringLiteral("این مودم در حال ارسال پیام است؛ پس از پایان ارسال دوباره امتحان کنید");

namespace {

const QString kHeader = QStringLiteral("Varkul modems 1");
const QChar kTab = u'\t';

// Sets the flag for the guard's lifetime and clears it on every exit, early returns included;
// searchPorts uses it to refuse a nested search.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// A whole number within [lo, hi] written plainly (digits only), else nullopt.
std::optional<int> number(const QString& text, int lo, int hi)
{
    const QString t = text.trimmed();
    // At most 9 digits, so toInt cannot overflow an int (999999999 is below 2^31). For example "
    // 12 " gives 12, while "+3", "-1" and "1e2" give nullopt.
    if (t.isEmpty() || t.size() > 9)
        return std::nullopt;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int v = t.toInt();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

QString lineProblem(int line, const QString& why)
{
    return QStringLiteral("سطر %1 فایل modems.txt خوانده نشد: %2").arg(line).arg(why);
}

}  // namespace

QString portOf(const QString& parameter)
{
    if (isSmppParameter(parameter))
        return parameter.trimmed().section(u'?', 0, 0);
    return parameter.section(u',', 0, 0).trimmed();
}

QString labelOf(const QString& parameter)
{
    if (const std::optional<SmppAccount> account = smppAccount(parameter.trimmed()))
        return account->text();
    return portOf(parameter);
}

QString simKeyOf(const QString& imsi, const QString& parameter)
{
    // A blank IMSI falls back to the label, so a SIM whose IMSI is unknown is keyed by its port or
    // account text.
    return imsi.trimmed().isEmpty() ? labelOf(parameter) : imsi.trimmed();
}

QString checkModem(const BankModem& m)
{
    const QString p = m.parameter.trimmed();
    if (portOf(p).isEmpty())
        return QStringLiteral("درگاه مودم را بنویسید (مثل COM3, 9600)");
    // A tab or line break would split the record in modems.txt, and both are Other_Control. The
    // untrimmed parameter is checked here.
    for (QChar c : m.parameter + m.pin)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("درگاه یا پین کد نویسه نادرست دارد");
    if (isSmppParameter(p) && !smppAccount(p))
        return kSmppBadParameter;
    // These ranges match the ones parseModemList passes to number().
    if (m.mode < 1 || m.mode > 4)
        return QStringLiteral("حالت اتصال نادرست است");
    if (m.protocol < 1 || m.protocol > 3)
        return QStringLiteral("سیستم اتصال نادرست است");
    if (m.intervalSec < 0 || m.intervalSec > kMaxIntervalSec)
        return QStringLiteral("فاصله ارسال باید بین 0 و %1 ثانیه باشد").arg(kMaxIntervalSec);
    if (m.dailyLimit < 0 || m.dailyLimit > kMaxDailyLimit)
        return QStringLiteral("سقف روزانه باید بین 0 و %1 باشد").arg(kMaxDailyLimit);
    return QString();
}

QString formatModemList(const QList<BankModem>& modems, const BankModem& first)
{
    // The PIN is never written (like the first modem's, it is typed in each run
    // and kept in memory only): its field stays empty.
    QString text = kHeader + QStringLiteral("\r\n");
    // The first-modem line is written only when either pacing number is above zero. Mode and
    // protocol are written as 1 so that the line passes parseModemList's range checks.
    if (first.intervalSec > 0 || first.dailyLimit > 0)
        text += QStringList{kFirstModemPort, QStringLiteral("1"), QStringLiteral("1"), QString::number(first.intervalSec),
                            QString::number(first.dailyLimit), QString()}
                    .join(kTab)
                + QStringLiteral("\r\n");
    for (const BankModem& m : modems) {
        // One record per entry: parameter, mode, protocol, interval, daily limit and an empty PIN
        // column. For example, "COM3, 9600\t1\t2\t5\t100\t" followed by CRLF.
        const QStringList fields{m.parameter.trimmed(),        QString::number(m.mode),
                                 QString::number(m.protocol),  QString::number(m.intervalSec),
                                 QString::number(m.dailyLimit), QString()};
        text += fields.join(kTab) + QStringLiteral("\r\n");
    }
    return text;
}

QList<BankModem> parseModemList(const QString& text, QStringList* problems, BankModem* first)
{
    // The first modem's pacing is reset, so a file without its line leaves the BankModem defaults.
    if (first)
        *first = BankModem{};
    QList<BankModem> modems;
    auto problem = [problems](int line, const QString& why) {
        if (problems)
            problems->append(lineProblem(line, why));
    };
    const QStringList lines = TextFile::toLf(text).split(u'\n');
    int start = 0;
    // The header names the format; a file without it is read as a list all the same.
    if (!lines.isEmpty() && lines.first().trimmed().startsWith(QStringLiteral("Varkul modems"), Qt::CaseInsensitive)) {
        if (lines.first().trimmed().compare(kHeader, Qt::CaseInsensitive) != 0)
            problem(1, QStringLiteral("نسخه دیگری از این فایل است"));
        start = 1;
    }
    QStringList ports;
    for (int i = start; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(kTab);
        // Six columns come from formatModemList. A five-column line is accepted with an empty PIN.
        if (f.size() < 5 || f.size() > 6) {
            problem(i + 1, QStringLiteral("تعداد ستون ها درست نیست"));
            continue;
        }
        const auto mode = number(f[1], 1, 4), protocol = number(f[2], 1, 3),
                   interval = number(f[3], 0, kMaxIntervalSec), limit = number(f[4], 0, kMaxDailyLimit);
        if (!mode || !protocol || !interval || !limit) {
            problem(i + 1, QStringLiteral("عدد نادرست"));
            continue;
        }
        BankModem m{f[0].trimmed(), *mode, *protocol, f.size() > 5 ? f[5] : QString(), *interval, *limit};
        // The first-modem line only supplies pacing. Its mode and protocol are ignored, and it is
        // not checked, counted toward the limit or compared for duplicates.
        if (m.parameter == kFirstModemPort) {
            if (first) {
                first->intervalSec = m.intervalSec;
                first->dailyLimit = m.dailyLimit;
            }
            continue;
        }
        if (const QString why = checkModem(m); !why.isEmpty()) {
            problem(i + 1, why);
            continue;
        }
        // Duplicates are judged by port name, case-insensitively, and the earlier line wins:
        // "COM3, 9600" followed by "com3, 115200" reports the second line.
        if (ports.contains(portOf(m.parameter), Qt::CaseInsensitive)) {
            problem(i + 1, QStringLiteral("این درگاه بالاتر آمده است"));
            continue;
        }
        // Lines beyond kMaxBankModems are reported and not loaded.
        if (modems.size() >= kMaxBankModems) {
            problem(i + 1, kModemListFull.arg(kMaxBankModems));
            continue;
        }
        ports << portOf(m.parameter);
        modems << m;
    }
    return modems;
}

// ---------------------------------------------------------------------------

struct ModemBank::Entry {
    BankModem modem;
    // The control and the session are owned by the entry. The destructor, load or remove deletes
    // them.
    TKylixSMS* control = nullptr;
    ModemSession* session = nullptr;
    QString imsi;
    // A use count of 1 means only the entry holds the mark; each send holding a lease raises it.
    std::shared_ptr<int> lease = std::make_shared<int>(0);  // shared by the sends that use it
};

ModemBank::ModemBank(TKylixSMS* first, ModemSession* firstSession, QObject* parent)
    : QObject(parent), first_(first), firstSession_(firstSession)
{
    if (firstSession_) {
        connect(firstSession_, &ModemSession::disconnected, this, [this] {
            // Clearing the cache and advancing firstConnection_ makes a readIMSI answer from an
            // earlier connection get discarded.
            firstImsi_.clear();
            firstImsiRead_ = firstImsiAsked_ = false;
            ++firstConnection_;
        });
        // The list shows the SIM's IMSI and count: read once the connect has
        // read the device, without waiting (a wait would run the event loop
        // inside the session's own signal and the list's redraw, and hold up
        // the connect itself).
        connect(firstSession_, &ModemSession::infoChanged, this, [this] {
            // Only one read is asked per connection. firstImsiAsked_ keeps repeated infoChanged
            // signals from starting overlapping reads.
            if (!first_ || firstImsiRead_ || firstImsiAsked_)
                return;
            firstImsiAsked_ = true;
            // The answer may come after the bank is gone; the QPointer then reads as null.
            QPointer<ModemBank> self(this);
            const quint64 connection = firstConnection_;
            first_->readIMSI([self, connection](const QString& imsi) {
                // The answer is dropped if the bank is gone, a reconnect happened since, or the
                // IMSI was already read by firstImsi().
                if (!self || connection != self->firstConnection_ || self->firstImsiRead_)
                    return;
                // The asked flag is cleared before the connection check, so a dropped answer lets
                // a later infoChanged ask again.
                self->firstImsiAsked_ = false;
                if (!self->firstSession_->isConnected())
                    return;
                self->firstImsi_ = imsi;
                self->firstImsiRead_ = true;
                emit self->firstImsiKnown();
            });
        });
    }
}

ModemBank::~ModemBank()
{
    // The controls go with the bank (their worker threads end with them).
    for (auto& e : entries_) {
        // The session is deleted before the control it was built over.
        delete e->session;
        delete e->control;
    }
}

QString ModemBank::listFile()
{
    return varkul::programFile(QStringLiteral("modems.txt"));
}

// A bad index throws std::out_of_range from vector::at.
const BankModem& ModemBank::modem(int i) const { return entries_.at(size_t(i))->modem; }
TKylixSMS* ModemBank::control(int i) const { return entries_.at(size_t(i))->control; }
ModemSession* ModemBank::session(int i) const { return entries_.at(size_t(i))->session; }
QString ModemBank::imsi(int i) const { return entries_.at(size_t(i))->imsi; }

QString ModemBank::simKey(int i) const
{
    return simKeyOf(imsi(i), modem(i).parameter);
}

BankModem ModemBank::firstModem() const
{
    // The pacing comes from the file and the parameter from the first control's current setting;
    // the other fields keep firstPacing_'s values.
    BankModem m = firstPacing_;
    m.parameter = first_ ? first_->ConnectionParameter() : QString();
    return m;
}

QString ModemBank::firstImsi()
{
    if (!first_ || !firstSession_ || !firstSession_->isConnected())
        return QString();
    if (!firstImsiRead_) {
        // This is a synchronous read. It counts as read only if the session is still connected
        // afterwards, so an IMSI read across a disconnect is asked again next time.
        firstImsi_ = first_->GetIMSI();
        firstImsiRead_ = firstSession_->isConnected();
    }
    return firstImsi_;
}

QString ModemBank::firstSimKey()
{
    return simKeyOf(firstImsi(), first_ ? first_->ConnectionParameter() : QString());
}

std::optional<QString> ModemBank::knownFirstSimKey() const
{
    // Nothing is asked of the device here: the result is nullopt until the IMSI has been read.
    if (!firstImsiRead_)
        return std::nullopt;
    return simKeyOf(firstImsi_, first_ ? first_->ConnectionParameter() : QString());
}

bool ModemBank::setFirstPacing(const BankModem& modem, QString* error)
{
    BankModem m = firstPacing_;
    m.intervalSec = modem.intervalSec;
    m.dailyLimit = modem.dailyLimit;
    m.parameter = QStringLiteral("COM1");  // checked for its numbers only
    QString why = checkModem(m);
    if (why.isEmpty()) {
        // formatModemList writes the first modem under kFirstModemPort whatever the parameter is,
        // so only the numbers matter.
        m.parameter.clear();
        // The current list is rewritten with the new pacing; firstPacing_ changes only after the
        // write succeeded.
        if (save(modems(), m, &why)) {
            firstPacing_ = m;
            emit listChanged();
            return true;
        }
    }
    if (error)
        *error = why;
    return false;
}

std::shared_ptr<void> ModemBank::lease(int i)
{
    // A lease is a share of the modem's mark: the mark counts its holders.
    if (i < 0)
        return firstLease_;
    return entries_.at(size_t(i))->lease;
}

bool ModemBank::inSend(int i) const
{
    const std::shared_ptr<int>& mark = i < 0 ? firstLease_ : entries_.at(size_t(i))->lease;
    // For example, an idle entry's mark has a count of 1; while one send holds a lease the count
    // is 2, so the modem is in a send.
    return mark.use_count() > 1;
}

QString ModemBank::busyWith(int i) const
{
    return inSend(i) ? kModemInSend : QString();
}

ModemBank::State ModemBank::state(int i) const
{
    const ModemSession* s = session(i);
    // Connecting wins over the connected and disconnected states.
    if (s->isConnecting())
        return State::Connecting;
    return s->isConnected() ? State::Connected : State::Disconnected;
}

int ModemBank::indexOf(const Entry* e) const
{
    // Returns -1 once the entry has been erased; the session handlers and connectModem rely on
    // this.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].get() == e)
            return int(i);
    return -1;
}

QList<BankModem> ModemBank::modems() const
{
    QList<BankModem> list;
    for (const auto& e : entries_)
        list << e->modem;
    return list;
}

ModemBank::Entry& ModemBank::makeEntry(const BankModem& modem)
{
    auto entry = std::make_unique<Entry>();
    Entry* e = entry.get();
    e->modem = modem;
    e->control = new TKylixSMS;
    e->session = new ModemSession(e->control);
    // The index is looked up when the signal comes, since removals shift later entries down.
    auto changed = [this, e] {
        if (const int i = indexOf(e); i >= 0)
            emit modemChanged(i);
    };
    connect(e->session, &ModemSession::connected, this, changed);
    connect(e->session, &ModemSession::infoChanged, this, changed);
    // A disconnect clears the entry's IMSI, which connectModem reads again on the next connect.
    connect(e->session, &ModemSession::disconnected, this, [this, e, changed] {
        e->imsi.clear();
        changed();
    });
    connect(e->session, &ModemSession::lineLost, this, [this, e] { emit modemLost(portOf(e->modem.parameter)); });
    entries_.push_back(std::move(entry));
    // Emitted after the entry is in the list.
    emit controlCreated(e->control);
    return *e;
}

bool ModemBank::load(QString* error, QStringList* problems)
{
    QString text;
    const TextFile::Status status = TextFile::read(listFile(), text, error);
    // Only Failed stops the load; any other status that is not Ok gives an empty list.
    if (status == TextFile::Status::Failed)
        return false;
    BankModem first;
    const QList<BankModem> list =
        status == TextFile::Status::Ok ? parseModemList(text, problems, &first) : QList<BankModem>{};
    // The first modem's pacing is read whatever the others do.
    firstPacing_.intervalSec = first.intervalSec;
    firstPacing_.dailyLimit = first.dailyLimit;
    for (const auto& e : entries_)
        if (e->session->isConnected() || e->session->isConnecting() || e->lease.use_count() > 1) {
            if (error)
                *error = QStringLiteral("ابتدا اتصال مودم ها را قطع کنید");
            emit listChanged();
            return false;
        }
    for (auto& e : entries_) {
        // Nothing the session says from now on reaches the entry, which goes now.
        disconnect(e->session, nullptr, this, nullptr);
        // These are deleted later for the same reason as in remove.
        e->session->deleteLater();
        e->control->deleteLater();
    }
    entries_.clear();
    for (const BankModem& m : list)
        makeEntry(m);
    emit listChanged();
    return true;
}

bool ModemBank::save(const QList<BankModem>& modems, QString* error)
{
    return save(modems, firstPacing_, error);
}

bool ModemBank::save(const QList<BankModem>& modems, const BankModem& first, QString* error)
{
    if (TextFile::write(listFile(), formatModemList(modems, first), error) == TextFile::Status::Ok)
        return true;
    // The error is filled only if the write left it empty.
    if (error && error->isEmpty())
        *error = QStringLiteral("فایل modems.txt نوشته نشد");
    return false;
}

QString ModemBank::deviceOf(const QString& parameter) const
{
    // An SMS centre's account stands for itself.
    if (isSmppParameter(parameter))
        return portOf(parameter);
    // The canonical path resolves links, so two names for one device compare equal. With no device
    // known, "com3, 9600" gives "COM3".
    const QString device = varkul::engine::resolvePort(parameter).device;
    if (device.isEmpty())
        return portOf(parameter).toUpper();
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}

// The port of `parameter` is the connected first modem's or another entry's.
bool ModemBank::inUse(const QString& parameter, int self) const
{
    const QString port = portOf(parameter);
    const QString device = deviceOf(parameter);
    auto same = [&](const QString& other) {
        // Two parameters clash when their port names match case-insensitively or when they resolve
        // to the same device.
        return portOf(other).compare(port, Qt::CaseInsensitive) == 0 || deviceOf(other) == device;
    };
    // The first modem counts only while it is connected.
    if (firstSession_ && firstSession_->isConnected() && first_ && same(first_->ConnectionParameter()))
        return true;
    for (int i = 0; i < count(); ++i)
        if (i != self && same(modem(i).parameter))
            return true;
    return false;
}

QString ModemBank::conflict(const QString& parameter, int self) const
{
    return inUse(parameter, self) ? kModemPortTaken : QString();
}

bool ModemBank::add(const BankModem& modem, QString* error)
{
    BankModem m = modem;
    m.parameter = m.parameter.trimmed();
    QString why = checkModem(m);
    // The checks run in order (fields, capacity, then port conflict), and the first failing reason
    // is reported.
    if (why.isEmpty() && count() >= kMaxBankModems)
        why = kModemListFull.arg(kMaxBankModems);
    if (why.isEmpty())
        why = conflict(m.parameter, -1);
    if (why.isEmpty()) {
        QList<BankModem> list = modems();
        list << m;
        // The entry is created only after the file has been saved.
        if (save(list, &why)) {
            makeEntry(m);
            emit listChanged();
            return true;
        }
    }
    if (error)
        *error = why;
    return false;
}

bool ModemBank::update(int i, const BankModem& modem, QString* error)
{
    BankModem m = modem;
    m.parameter = m.parameter.trimmed();
    QString why = checkModem(m);
    if (why.isEmpty())
        why = conflict(m.parameter, i);
    // Only a port change is refused during a send; pacing can still be changed.
    if (why.isEmpty() && m.parameter != entries_.at(size_t(i))->modem.parameter)
        why = busyWith(i);
    if (why.isEmpty()) {
        QList<BankModem> list = modems();
        list[i] = m;
        if (save(list, &why)) {
            entries_[size_t(i)]->modem = m;
            emit listChanged();
            return true;
        }
    }
    if (error)
        *error = why;
    return false;
}

bool ModemBank::remove(int i, QString* error)
{
    Entry* e = entries_.at(size_t(i)).get();
    // A modem that is connecting or in a send cannot be removed.
    if (e->session->isConnecting() || inSend(i)) {
        if (error)
            *error = inSend(i) ? kModemInSend : kModemConnecting;
        return false;
    }
    QList<BankModem> list = modems();
    list.removeAt(i);
    QString why;
    // If the write fails, the entry stays as it was.
    if (!save(list, &why)) {
        if (error)
            *error = why;
        return false;
    }
    e->session->disconnect();
    // The removal may run inside a wait of this very control: delete it later;
    // nothing it says from now on reaches the entry, which goes now.
    disconnect(e->session, nullptr, this, nullptr);
    e->session->deleteLater();
    e->control->deleteLater();
    // Later indexes shift down by one; listeners learn of it through listChanged.
    entries_.erase(entries_.begin() + i);
    emit listChanged();
    return true;
}

bool ModemBank::connectModem(int i, QString* error)
{
    Entry* e = entries_.at(size_t(i)).get();
    // An already connected modem counts as success and leaves the error alone.
    if (e->session->isConnected())
        return true;
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (inSend(i))
        return fail(kModemInSend);
    if (e->session->isConnecting())
        return fail(kModemConnecting);
    // Another modem (the first one, connected since) holds this port.
    if (inUse(e->modem.parameter, i))
        return fail(kModemPortTaken);
    const bool smpp = isSmppParameter(e->modem.parameter);
    if (smpp && !passwords_.giveTo(*e->control, e->modem.parameter))
        return fail(smppAccount(e->modem.parameter) ? QString() : kSmppBadParameter);
    // All controls take the first modem's send options before the connect.
    followFirst();
    ConnectSettings s;
    s.mode = e->modem.mode;
    s.protocol = e->modem.protocol;
    s.parameter = e->modem.parameter;
    s.pin = e->modem.pin;
    s.rememberPort = false;
    // Lets the list show the connecting state before the connect runs.
    emit modemChanged(i);  // connecting
    const bool ok = e->session->connectTo(s) == ModemSession::ConnectResult::Connected;
    const int now = indexOf(e);  // the list may have changed meanwhile
    // If the entry was removed during the connect, the call fails without an error and the entry
    // is not touched again.
    if (now < 0)
        return false;
    if (ok) {
        // The IMSI is read once after a successful connect, then the line is checked.
        e->imsi = e->control->GetIMSI();
        e->session->checkLine();
    }
    emit modemChanged(now);
    if (!ok || !e->session->isConnected())
        return fail(smpp ? passwords_.connectFailed(*e->control, e->modem.parameter) : kModemNoDevice);
    return true;
}

bool ModemBank::disconnectModem(int i, QString* error)
{
    if (inSend(i)) {
        if (error)
            *error = kModemInSend;
        return false;
    }
    return session(i)->disconnect();
}

int ModemBank::connectAll()
{
    int connected = 0;
    // Entries are visited by identity: a removal meanwhile does not shift the walk.
    std::vector<Entry*> walk;
    for (auto& e : entries_)
        walk.push_back(e.get());
    for (Entry* e : walk) {
        const int i = indexOf(e);
        if (i >= 0 && connectModem(i))
            ++connected;
    }
    return connected;
}

void ModemBank::disconnectAll()
{
    std::vector<Entry*> walk;
    for (auto& e : entries_)
        walk.push_back(e.get());
    for (Entry* e : walk)
        if (const int i = indexOf(e); i >= 0 && !inSend(i))
            e->session->disconnect();
}

void ModemBank::refreshAll()
{
    std::vector<Entry*> walk;
    for (auto& e : entries_)
        walk.push_back(e.get());
    for (Entry* e : walk)
        if (indexOf(e) >= 0 && e->session->isConnected())
            e->session->refresh();
}

void ModemBank::followFirst()
{
    if (!first_)
        return;
    std::vector<TKylixSMS*> controls;
    for (auto& e : entries_)
        controls.push_back(e->control);
    for (TKylixSMS* c : controls) {
        // The send options are copied unconditionally.
        c->setSMSValidity(first_->SMSValidity());
        c->setIsConcatenatedSMS(first_->IsConcatenatedSMS());
        c->setIsFlashSMS(first_->IsFlashSMS());
        c->setRequestDeliveryReport(first_->RequestDeliveryReport());
        c->setSendInterval(first_->SendInterval());
        c->setSendTimeout(first_->SendTimeout());
        c->setSendRetryTimes(first_->SendRetryTimes());
        // These reach a connected device at once: only when they changed.
        if (c->RejectIncomingCall() != first_->RejectIncomingCall())
            c->setRejectIncomingCall(first_->RejectIncomingCall());
        if (c->AutoDeleteAllReport() != first_->AutoDeleteAllReport())
            c->setAutoDeleteAllReport(first_->AutoDeleteAllReport());
    }
}

QStringList ModemBank::searchPorts(int mode, int protocol, const QString& pin)
{
    QStringList found;
    // A nested call returns an empty list at once.
    if (searching_)
        return found;
    FlagGuard busy(searching_);
    // A cancel left over from an earlier search does not carry over.
    cancelSearch_ = false;
    // A scratch control and session are used, so no bank entry is touched; both are destroyed on
    // return, and the ports found are not left connected.
    TKylixSMS scratch;
    ModemSession session(&scratch);
    QStringList devices;
    for (const QString& parameter : searchOrder()) {
        if (cancelSearch_)
            break;
        // Ports used by the bank or the connected first modem are skipped, and so are other names
        // for a device already found.
        if (inUse(parameter, -1) || devices.contains(deviceOf(parameter)))
            continue;
        emit searchAttempt(parameter);
        ConnectSettings s;
        s.mode = mode;
        s.protocol = protocol;
        s.parameter = parameter;
        s.pin = pin;
        s.rememberPort = false;
        if (session.connectTo(s) != ModemSession::ConnectResult::Connected)
            continue;
        // A port is listed only when the device reports a reception of 0 or more; otherwise it is
        // just disconnected.
        if (session.info().reception >= 0) {
            found << parameter;
            devices << deviceOf(parameter);
        }
        // Each probe is disconnected before the next port is tried.
        session.disconnect();
    }
    return found;
}

}  // namespace varkul::modem
