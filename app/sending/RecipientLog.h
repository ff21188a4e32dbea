// What a send writes into the recipients table (Recipients.h): the send at its
// start, one row per recipient as its result comes back, and the link to the
// send's log row at its end. The rows reach the database about once a second
// and on every way out, in step with the send journal.
//
// Results carry the label of the sender that handled them (a modem, or a
// centre) and their references as text (a modem's message references, or a
// centre's message ids), so any sender fits. A failure to write the table is
// noted in lastError() and never stops a send.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace varkul {
class Store;
}

namespace varkul::sending {

class RecipientLog {
public:
    explicit RecipientLog(Store& store) : store_(store) {}

    enum class Outcome {
        Sent,     // the sender accepted it
        Failed,   // every attempt was refused
        Unknown,  // the sender never answered (it may have gone out)
        Blocked,  // on the block list: never attempted
    };

    // Off: the sends that begin record nothing (the send benchmark's run
    // without the table; the program and varkul-cli always record).
    void setRecording(bool on) { recording_ = on; }
    // A send starts (its journal is written): the send gets its id.
    void begin(const QString& logNum);
    // One recipient's result. references: one per part that went out; name and
    // family: the member's, as in their group (empty for a number or a range).
    void result(const QString& number, const QString& name, const QString& family, const QString& sender,
                Outcome outcome, const QStringList& references, int parts, const QString& reason = {});
    // No more recipients start: the last ones are under way.
    void lastStarted();
    // The send's log row is stored with this rowid.
    void logged(qint64 logRowid);
    // The send's log row could not be stored: the rows are written and wait
    // for the row the journal's replay stores.
    void unlogged();
    // Nothing went out and nothing is logged: the send's rows go.
    void discard();

    std::optional<qint64> sendId() const { return send_; }
    QString lastError() const { return error_; }

private:
    void noteError();
    // "yyyy-MM-dd HH:mm:ss" now, made once a second (reading the local time
    // zone for every recipient would cost more than its row).
    const QString& now();

    Store& store_;
    std::optional<qint64> send_;
    QString error_;
    bool recording_ = true;
    qint64 nowSecond_ = -1;
    QString nowText_;
};

}  // namespace varkul::sending
