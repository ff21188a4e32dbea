// The SMPP engine: a ModemEngine over SmppClient.
//
// The client runs on a thread of its own, so the engine's calls block the
// control's worker thread as a modem's do (no event loop of the worker runs
// inside a call). Receipts and received messages wait in a queue until the
// worker's next poll().
#include "SmppEngine.h"

#include "SmppClient.h"
#include "SmppParams.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QHash>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <mutex>

namespace varkul::engine {

namespace {

using smpp::SmppClient;
using smpp::SmppReceipt;
using smpp::SmppSubmitResult;

// What the client's thread tells the worker's thread.
struct Shared {
    // Guards every field below; the worker thread and the client's thread both take it for each
    // read and write.
    std::mutex mutex;
    // Notified after each change made through notify in wire(), so the waits in open() and close()
    // recheck their conditions.
    std::condition_variable changed;
    // The last value from stateChanged; it starts as Closed until the client reports otherwise.
    int state = SmppClient::Closed;
    // Set by bindFailed and never cleared in this Shared. It ends open()'s wait, and makes
    // isOpen() and poll() return false. Each open() starts with a new Shared.
    bool bindRefused = false;
    // Set by the client's closed signal; close() waits for it or for a Closed state.
    bool closedSeen = false;
    QString bindMode;
    QString centreId;
    QString lastLine;
    QString lastProblem;   // why the last bind or connection failed
    std::function<void()> wake;  // the worker polls at once
    std::deque<std::pair<SmppReceipt, quint64>> receipts;   // with the answer each waits for
    // Received messages, each with its answer tag already written into it, held until a poll()
    // whose sink takes messages.
    std::deque<StoredMessage> messages;
    // Sends under way: what to call when the client ends each (by tag).
    std::map<quint64, std::function<void(const SendOutcome&)>> pending;
    std::set<quint64> reported;  // sends under way that asked for a receipt
    // Each accepted part gets a reference of its own (1..255, as a modem gives
    // each part one), so a receipt names the part it is for; the centre's id
    // of each part is kept to find its reference and number again.
    int reference = 0;
    // The reference and destination number of one accepted part, looked up by the centre's message
    // id when a receipt arrives.
    struct Sent {
        int reference = 0;
        QString number;
    };
    QHash<QString, Sent> ids;
    QHash<QString, Sent> olderIds;  // the ids before the last turnover
};

// Public calls run on the worker's thread while SmppClient lives on m_thread. The two sides
// exchange data only through Shared and through calls queued onto the client's thread.
class SmppEngine final : public ModemEngine {
public:
    // An empty password makes open() read one through smppPassword instead.
    explicit SmppEngine(const QString& password) : m_password(password) {}
    ~SmppEngine() override
    {
        // close() runs first, so the client thread is stopped and the reference file written
        // before the password is overwritten.
        close();
        m_password.fill(QLatin1Char('\0'));
    }

    QString name() const override { return QStringLiteral("smpp"); }

    // Parses the parameter, builds the client on its own thread, and blocks until a bind succeeds
    // or is refused, or until the connect timeout plus one second has passed. Only a Bound state
    // returns true.
    bool open(const ConnectSettings& settings, QString* reason) override
    {
        // A previous session, its thread and its pending sends all end here, so a second open()
        // starts from nothing.
        close();
        QString error;
        if (!smpp::parseSmppParameter(settings.parameter.trimmed(), &m_params, &error)) {
            *reason = error;
            return false;
        }
        QString password = m_password;
        if (password.isEmpty()) {
            password = smpp::smppPassword(QString(), &error);
            // With an empty file name, a null result can come only from a password that is too
            // long; an unset variable yields an empty password and open() goes on.
            if (password.isNull()) {
                *reason = error;
                return false;
            }
        }
        if (settings.log)
            m_logFile = qEnvironmentVariable("VARKUL_MODEM_LOG");

        // A fresh Shared for each session. Handlers from an older client keep the Shared they
        // captured, so its flags and queues cannot leak into this session.
        m_shared = std::make_shared<Shared>();
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("smpp"));
        m_client = new SmppClient(m_params, password);
        // The local copy is overwritten once the client has been given its own.
        password.fill(QLatin1Char('\0'));
        m_referenceFile = settings.referenceFile;
        // An absent or unreadable file gives 0; otherwise the saved value is masked to 0..255.
        m_client->setReference(readReference(m_referenceFile));
        smpp::SmppTiming timing;
        // The connect and unbind waits are copied so the engine's own waits can run one second
        // longer than the client's.
        m_connectTimeoutMs = timing.connectTimeoutMs;
        m_unbindWaitMs = timing.unbindWaitMs;
        m_client->setTiming(timing);
        // Handlers are connected before the client moves and its thread starts, so no signal can
        // come before they exist.
        wire();
        m_client->moveToThread(m_thread);
        m_thread->start();
        // Queued, so SmppClient::open runs on the client's thread once its event loop runs.
        QMetaObject::invokeMethod(m_client, &SmppClient::open, Qt::QueuedConnection);

        std::unique_lock lock(m_shared->mutex);
        // Example: a 15000 ms connect timeout makes the engine wait up to 16000 ms for Bound or a
        // refused bind.
        const bool done = m_shared->changed.wait_for(lock, std::chrono::milliseconds(m_connectTimeoutMs + 1000), [this] {
            return m_shared->state == SmppClient::Bound || m_shared->bindRefused;
        });
        // State is checked again because the wait can also end through bindRefused, or by timing
        // out.
        if (done && m_shared->state == SmppClient::Bound)
            return true;
        // lastProblem, a lost line or a refused bind, is preferred over the latest log line.
        const QString last = m_shared->lastProblem.isEmpty() ? m_shared->lastLine : m_shared->lastProblem;
        // Released before close(), which waits on the same mutex.
        lock.unlock();
        *reason = m_shared->bindRefused || !last.isEmpty()
                      ? QStringLiteral("no SMPP session with %1:%2: %3").arg(m_params.host).arg(m_params.port).arg(last)
                      : QStringLiteral("no SMPP session with %1:%2").arg(m_params.host).arg(m_params.port);
        close();
        return false;
    }

    // Queues the client's close and waits up to the unbind wait plus one second. It then deletes
    // the client on its own thread, saves the reference, stops the thread, and ends any sends
    // still pending as unanswered.
    void close() override
    {
        // A null client means the engine was never opened or is already closed, so repeated calls
        // do nothing.
        if (!m_client)
            return;
        QMetaObject::invokeMethod(m_client, &SmppClient::close, Qt::QueuedConnection);
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->changed.wait_for(lock, std::chrono::milliseconds(m_unbindWaitMs + 1000),
                                       [this] { return m_shared->closedSeen || m_shared->state == SmppClient::Closed; });
        }
        SmppClient* client = m_client;
        m_client = nullptr;
        int reference = 0;
        // Blocking queued: the lambda runs on the client's thread, where the client lives, and the
        // worker waits for it, so reference is set before writeReference reads it.
        QMetaObject::invokeMethod(client, [client, &reference] {
            reference = client->reference();
            delete client;
        }, Qt::BlockingQueuedConnection);
        writeReference(m_referenceFile, reference);
        // The thread is stopped only after the blocking call, which needs its event loop still
        // running.
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        // A send the client did not end before it went ends here, unanswered
        // (its submit may have gone out).
        std::map<quint64, std::function<void(const SendOutcome&)>> left;
        {
            std::lock_guard lock(m_shared->mutex);
            // The map is taken under the lock, and the callbacks run outside it, so no done
            // callback runs while Shared's lock is held.
            left.swap(m_shared->pending);
        }
        // The client is gone, so no submitFinished can remove these entries any more; each one
        // ends here once.
        for (auto& [tag, done] : left) {
            SendOutcome o;
            o.result = kSendUnanswered;
            o.reason = QStringLiteral("the SMPP connection was closed");
            done(o);
        }
    }

    // A session that has not had a bind refused still counts as open, even while it is not Bound.
    bool isOpen() const override
    {
        if (!m_client)
            return false;
        std::lock_guard lock(m_shared->mutex);
        return !m_shared->bindRefused;
    }

    QString manufacturer() override { return QStringLiteral("SMPP"); }
    QString model() override { return m_params.systemId; }
    QString firmware() override
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->centreId;
    }
    QString imei() override { return QString(); }
    QString imsi() override { return QString(); }
    // Shows the bind mode only while Bound, with the window from the parameter, for example "not
    // bound, window 10".
    QString hardware() override
    {
        std::lock_guard lock(m_shared->mutex);
        const QString mode = m_shared->state == SmppClient::Bound ? m_shared->bindMode : QStringLiteral("not bound");
        return QStringLiteral("%1, window %2").arg(mode).arg(m_params.window);
    }
    QString deviceTime() override { return QString(); }
    QString smsc() override { return QStringLiteral("%1:%2").arg(m_params.host).arg(m_params.port); }
    QString networkInfo() override { return m_params.text(); }
    int batteryLevel() override { return -1; }
    int receptionLevel() override
    {
        if (!m_client)
            return -1;
        std::lock_guard lock(m_shared->mutex);
        // 100 while Bound, -1 otherwise or when there is no client.
        return m_shared->state == SmppClient::Bound ? 100 : -1;
    }

    // Set only by sendSms(); beginSend() leaves it unchanged.
    QList<int> lastSendReferences() const override { return m_lastReferences; }

    bool setDeviceTime(const QString&) override { return false; }
    bool setSmsc(const QString&) override { return false; }

    // Never below 1, whatever window the parameters hold.
    int sendWindow() const override { return std::max(1, m_params.window); }
    bool pacedByInterval() const override { return false; }

    // Passes the worker's decision for a queued receipt or message back to the client on its
    // thread; the answer is the tag poll() put into the report or message. With no client, nothing
    // is sent.
    void answerDelivered(quint64 answer, bool stored) override
    {
        if (SmppClient* client = m_client)
            QMetaObject::invokeMethod(client, [client, answer, stored] { client->answer(answer, stored); },
                                      Qt::QueuedConnection);
    }

    // Before any open() there is no Shared and the wake is dropped. Each open() makes a new Shared
    // whose wake stays empty until this is called again.
    void setWake(std::function<void()> wake) override
    {
        if (!m_shared)
            return;
        std::lock_guard lock(m_shared->mutex);
        m_shared->wake = std::move(wake);
    }

    // Returns at once. done runs later on the client's thread from submitFinished, or in close();
    // with no client it runs here.
    void beginSend(const QString& number, const QString& text, const SendSettings& settings,
                   std::function<void(const SendOutcome&)> done) override
    {
        if (!m_client) {
            // The outcome keeps its default result and carries only the reason.
            SendOutcome o;
            o.reason = QStringLiteral("not connected");
            done(o);
            return;
        }
        // The tag counts up from 1 across sessions and is how submitFinished finds this send's
        // done.
        const quint64 tag = ++m_tag;
        {
            std::lock_guard lock(m_shared->mutex);
            // Registered before the submit is queued, so even a quick submitFinished finds the
            // entry.
            m_shared->pending.emplace(tag, std::move(done));
            if (settings.deliveryReport)
                m_shared->reported.insert(tag);
        }
        SmppClient* client = m_client;
        // Copies of the arguments are captured, since the submit runs later on the other thread.
        QMetaObject::invokeMethod(client, [client, tag, number, text, settings] {
            client->submit(tag, number, text, settings);
        }, Qt::QueuedConnection);
    }

    // Blocking form of beginSend(): it waits for done and returns the outcome's result, with the
    // part references kept for lastSendReferences().
    int sendSms(const QString& number, const QString& text, const SendSettings& settings) override
    {
        m_lastReferences.clear();
        if (!m_client)
            return 0;
        struct Wait {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            SendOutcome outcome;
        };
        // Held by shared_ptr so a callback that arrives after this call has timed out and returned
        // still writes into live memory.
        auto wait = std::make_shared<Wait>();
        beginSend(number, text, settings, [wait](const SendOutcome& o) {
            {
                std::lock_guard lock(wait->mutex);
                wait->outcome = o;
                wait->done = true;
            }
            wait->cv.notify_all();
        });
        // The client ends every submit; this wait only guards against a client
        // that never does: no answer then counts as unanswered, never a hang.
        const int parts = 1 + int(text.size()) / 60;
        // Example: with 130 characters, parts = 1 + 130/60 = 3. With a 30 s send timeout and a
        // 15000 ms connect timeout, the guard is 15000 + 30*1000*4 + 5000 = 140000 ms.
        const qint64 guardMs = qint64(m_connectTimeoutMs) + qint64(std::max(1, settings.timeoutSec)) * 1000 * (parts + 1) + 5000;
        std::unique_lock lock(wait->mutex);
        if (!wait->cv.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return wait->done; })) {
            writeLog(QStringLiteral("no end for the submit to %1").arg(number));
            // The send stays in pending; if it ends later, its outcome goes into a Wait no one
            // reads.
            return kSendUnanswered;
        }
        m_lastReferences = wait->outcome.references;
        return wait->outcome.result;
    }

    QList<StoredMessage> readStored(bool& ok) override
    {
        ok = true;  // a centre keeps nothing to read: received messages come as they arrive
        return {};
    }
    bool deleteReceived(const StoredMessage&) override { return true; }
    QString folderName(int) override { return QString(); }

    bool dial(const QString&) override { return false; }
    bool endCall() override { return false; }
    void endUssd() override {}
    void setRejectIncomingCall(bool) override {}
    void setAutoDeleteAllReport(bool) override {}

    // Returns false with no client or after a refused bind. Queues are taken under the lock and
    // handed to the sink outside it. Receipts are always taken; messages stay queued unless the
    // sink takes them.
    bool poll(EngineEvents& sink) override
    {
        if (!m_client)
            return false;
        std::deque<std::pair<SmppReceipt, quint64>> receipts;
        std::deque<StoredMessage> messages;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->bindRefused)
                return false;
            receipts.swap(m_shared->receipts);
            if (sink.takesMessages())
                messages.swap(m_shared->messages);
        }
        for (const auto& [r, answer] : receipts) {
            // Each receipt gets its message id and answer tag; its part reference comes from the
            // ids kept at submit time.
            DeliveryReport report = r.report;
            report.messageId = r.messageId;
            report.answer = answer;
            {
                std::lock_guard lock(m_shared->mutex);
                // Looks in ids, then olderIds. An unknown id gives a Sent whose reference is 0,
                // and the report keeps the reference and number it came with.
                const Shared::Sent sent = m_shared->ids.value(r.messageId, m_shared->olderIds.value(r.messageId));
                if (sent.reference > 0) {
                    report.reference = sent.reference;
                    // A number in the receipt itself is kept over the one saved at submit time.
                    if (report.number.isEmpty())
                        report.number = sent.number;
                }
            }
            sink.deliveryReport(report);
        }
        for (const StoredMessage& m : messages)
            sink.smsReceived(m);
        return true;
    }

private:
    // What a submit's end means for the control (with shared's lock held).
    static int outcomeResult(Shared& shared, const SmppSubmitResult& r, SendOutcome& o, bool keepIds)
    {
        // Accepted: each message id takes the next reference, wrapping 255 to 1. Example: at 254,
        // three ids get 255, 1 and 2, and 2 is returned as the result.
        switch (r.outcome) {
        case SmppSubmitResult::Accepted: {
            // Receipts come within hours at most: the ids of the last sends are enough.
            constexpr int kKeep = 100000;
            for (const QString& id : r.messageIds) {
                shared.reference = shared.reference >= 255 ? 1 : shared.reference + 1;
                if (keepIds) {
                    // At 100000 ids the current map becomes olderIds and the previous older map is
                    // dropped, so at most 200000 ids are known.
                    if (shared.ids.size() >= kKeep) {
                        shared.olderIds.swap(shared.ids);
                        shared.ids.clear();
                    }
                    shared.ids.insert(id, Shared::Sent{shared.reference, r.number});
                }
                o.references << shared.reference;
            }
            // An acceptance without ids still uses one reference, so Accepted always returns a
            // value from 1 to 255.
            if (o.references.isEmpty()) {
                shared.reference = shared.reference >= 255 ? 1 : shared.reference + 1;
                o.references << shared.reference;
            }
            o.messageIds = r.messageIds;
            return shared.reference;
        }
        case SmppSubmitResult::Unanswered:
            o.reason = r.reason;
            return kSendUnanswered;
        case SmppSubmitResult::NotSent:
            // Nothing went out: no connection to the centre within the timeout
            // (or it was closed), as a modem that says nothing at all.
            o.reason = r.reason;
            return kSendNoAnswer;
        case SmppSubmitResult::Failed:
            o.reason = r.reason;
            return 0;
        }
        // Reached only for a value outside the listed outcomes, which then counts as 0.
        return 0;
    }

    // Every handler is a direct connection with the client as context, so it runs on the thread
    // that emits the signal. Handlers touch only the captured Shared and copied values, never the
    // engine's members.
    void wire()
    {
        auto shared = m_shared;
        const QString logFile = m_logFile;
        // Applies a change under the lock, then wakes every waiter outside it.
        auto notify = [shared](auto&& change) {
            {
                std::lock_guard lock(shared->mutex);
                change(*shared);
            }
            shared->changed.notify_all();
        };
        QObject::connect(m_client, &SmppClient::stateChanged, m_client, [notify](int state) {
            notify([state](Shared& s) { s.state = state; });
        }, Qt::DirectConnection);
        QObject::connect(m_client, &SmppClient::bound, m_client, [notify, client = m_client](const QString& mode) {
            // Read from the client before taking Shared's lock.
            const QString centre = client->centreSystemId();
            notify([mode, centre](Shared& s) {
                s.bindMode = mode;
                s.centreId = centre;
            });
        }, Qt::DirectConnection);
        QObject::connect(m_client, &SmppClient::bindFailed, m_client, [notify](const QString& reason) {
            notify([reason](Shared& s) {
                s.bindRefused = true;
                s.lastLine = reason;
            });
        }, Qt::DirectConnection);
        QObject::connect(m_client, &SmppClient::closed, m_client, [notify] {
            notify([](Shared& s) { s.closedSeen = true; });
        }, Qt::DirectConnection);
        // A tag that is no longer pending, such as one already ended by close(), is ignored.
        QObject::connect(m_client, &SmppClient::submitFinished, m_client, [shared, logFile](const SmppSubmitResult& r) {
            SendOutcome o;
            std::function<void(const SendOutcome&)> done;
            {
                std::lock_guard lock(shared->mutex);
                const auto it = shared->pending.find(r.tag);
                if (it == shared->pending.end())
                    return;
                done = std::move(it->second);
                shared->pending.erase(it);
                // Only a message that asked for a receipt needs its ids kept.
                const bool keepIds = shared->reported.erase(r.tag) > 0;
                // Computed under the lock because it advances the shared reference and fills ids.
                o.result = outcomeResult(*shared, r, o, keepIds);
            }
            // Logs results of 0 or below; only Unanswered is labelled "unanswered", and any other
            // such result is labelled "not sent".
            if (o.result <= 0)
                appendLog(logFile, QStringLiteral("submit %1: %2").arg(r.outcome == SmppSubmitResult::Unanswered
                                                                             ? QStringLiteral("unanswered")
                                                                             : QStringLiteral("not sent"),
                                                                         r.reason));
            // done runs outside the lock, on the client's thread.
            done(o);
        }, Qt::DirectConnection);
        // What the centre delivers waits for the worker, woken at the first one.
        auto arrived = [shared](auto&& add) {
            std::function<void()> wake;
            {
                std::lock_guard lock(shared->mutex);
                // Wakes only when both queues were empty. Example: three receipts before a poll
                // cause one wake, and that poll takes all three.
                const bool first = shared->receipts.empty() && shared->messages.empty();
                add(*shared);
                if (first)
                    wake = shared->wake;
            }
            if (wake)
                wake();
        };
        QObject::connect(m_client, &SmppClient::receiptReceived, m_client, [arrived](const SmppReceipt& r, quint64 answer) {
            arrived([&](Shared& s) { s.receipts.emplace_back(r, answer); });
        }, Qt::DirectConnection);
        QObject::connect(m_client, &SmppClient::messageReceived, m_client, [arrived](const StoredMessage& m, quint64 answer) {
            arrived([&](Shared& s) {
                s.messages.push_back(m);
                s.messages.back().answer = answer;
            });
        }, Qt::DirectConnection);
        QObject::connect(m_client, &SmppClient::logLine, m_client, [notify, logFile](const QString& line) {
            notify([line](Shared& s) {
                s.lastLine = line;
                if (line.startsWith(QLatin1String("line lost: ")))
                    s.lastProblem = line.mid(11);
                else if (line.startsWith(QLatin1String("the centre refused bind")))
                    s.lastProblem = line;
            });
            // Written after the lock is released; an empty log file name writes nothing.
            appendLog(logFile, line);
        }, Qt::DirectConnection);
    }

    // The kept concatenation reference: a number in a small text file.
    static int readReference(const QString& file)
    {
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
            return 0;
        QByteArray text = f.read(64).trimmed();
        if (text.startsWith("\xEF\xBB\xBF"))
            text = text.mid(3);
        return text.toInt() & 0xFF;
    }
    static void writeReference(const QString& file, int reference)
    {
        if (file.isEmpty())
            return;
        // QSaveFile writes to a temporary file that commit() puts in place, so the file never
        // holds a half-written number.
        QSaveFile f(file);
        if (f.open(QIODevice::WriteOnly)) {
            // The same form readReference() accepts: a byte order mark, the number, then CR LF.
            f.write("\xEF\xBB\xBF" + QByteArray::number(reference) + "\r\n");
            f.commit();
        }
    }

    // Opens the file for each line and adds a local timestamp with milliseconds and "SMPP "; a
    // file that cannot be opened loses the line.
    static void appendLog(const QString& file, const QString& line)
    {
        if (file.isEmpty())
            return;
        QFile f(file);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + QStringLiteral("SMPP ")
                     + line + QLatin1Char('\n')).toUtf8());
    }
    void writeLog(const QString& line) const { appendLog(m_logFile, line); }

    QString m_password;
    smpp::SmppParams m_params;
    QString m_logFile;
    QString m_referenceFile;
    // Shared with the client-thread handlers, which keep it alive; it is replaced on each open().
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    SmppClient* m_client = nullptr;
    int m_connectTimeoutMs = 15000;
    int m_unbindWaitMs = 2000;
    // A single counter for the engine's lifetime, so tags are not reused across sessions.
    std::atomic<quint64> m_tag{0};
    QList<int> m_lastReferences;  // of the last sendSms()'s parts
};

}  // namespace

// The password is passed on as given; an empty one is read from the environment at open().
std::unique_ptr<ModemEngine> createSmppEngine(const QString& password)
{
    return std::make_unique<SmppEngine>(password);
}

}  // namespace varkul::engine
