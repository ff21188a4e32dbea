// Received messages: the merge step, its window timer and `sabre`, without
// widgets. The main window and `varkul-cli receive` drive the same object.
//
// Parts of one sender that follow each other within the merge window become
// one message. Parts carrying concatenation information ("reference,part,total")
// are put in the order of their part numbers: the parts of one reference sit
// where its first part arrived. Parts without it keep their arrival order.
//
// Every part is appended to a journal in the program folder ("reci.jnl")
// before the handler returns; the journal holds exactly the parts not yet
// stored. Before a store step writes rows it adds a mark with the largest
// rowid of `reci`, so a run killed between writing a row and emptying the
// journal leaves the mark behind. replayJournal() at start stores what a
// killed run left behind, merged the same way, except the messages the rows
// after the mark already hold. A failed insert keeps the message for the next step
// (the merge timer, which is restarted for it, or the close) and is reported
// once through storeFailed until a store succeeds again.
#pragma once

#include "Store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace varkul::incoming {

inline const QString kJournalFile = QStringLiteral("reci.jnl");
inline constexpr int kMergeWindowMs = 12000;

// The status-bar stamp written into a stored row.
struct Stamp {
    QString time;   // "hh:mm"
    QString date;   // "1389/02/01"
};

// One received part as the control gives it.
struct Part {
    QString number, text, concat;
};

// The text of one message from its parts (see the header comment for the order).
QString joinParts(const QList<Part>& parts);

// Splits parts in arrival order into messages: consecutive parts of the same
// number belong to one message.
QList<QList<Part>> groupBySender(const QList<Part>& parts);

class Incoming : public QObject {
    Q_OBJECT
public:
    // timer: the merge window (single shot; its interval is set here to
    // mergeWindowMs). stamp: the time and date of a row being stored.
    Incoming(Store& store, QTimer& timer, std::function<Stamp()> stamp, int mergeWindowMs = kMergeWindowMs,
             QObject* parent = nullptr);

    // Merge state.
    QString PendingSender;  // sender of the message being merged; empty: none
    QString ReceivedText;   // text of the pending message, or of the last one stored
    QString LastSender;     // sender of the last part received

    // Merge step (OnNewSMSReceived). False when the part could not be recorded
    // durably: the caller leaves the modem's copy in place.
    bool OnNewSMSReceived(const QString& number, const QString& text, const QString& concat);
    // Merge timer elapsed: store, then nothing is pending.
    void Timer7Timer();
    // Stores every message not yet stored. True when nothing is left unstored.
    bool sabre();
    // At start, before any part arrives: stores the parts a previous run left
    // in the journal. Returns the number of rows stored.
    int replayJournal();

    // Messages not yet stored (the pending one included).
    int unstoredCount() const { return int(m_messages.size()); }
    QString journalPath() const;

signals:
    void stored(const varkul::ReceivedRow& row);
    void storeFailed(const QString& error);
    void partReceived();  // show the new-message indicator

private:
    bool journalAppend(const Part& part);
    bool journalWrite(const QByteArray& line, QString* error = nullptr);
    bool journalRewrite();
    void tellOnce(const QString& error);

    Store& m_store;
    QTimer& m_timer;
    std::function<Stamp()> m_stamp;
    QList<QList<Part>> m_messages;  // unstored; the last one is pending while PendingSender is set
    bool m_open = false;  // the last of m_messages is still being merged
    bool m_told = false;
};

}  // namespace varkul::incoming
