// Received messages: the merge step, its window timer and `sabre`, without
// widgets. The main window and `varkul-cli receive` drive the same object.
//
// A part without concatenation information is a message of its own. Parts
// carrying it ("reference,part,total") are joined per sender, reference and
// total, in the order of their part numbers, whatever else arrives between
// them and however far apart they come. A part number a message already
// holds starts a new message (the sender reused the reference).
//
// The store step (`sabre`) stores the messages that are whole: it runs when
// the merge window of 12 s after the last part ends, when a part of another
// sender arrives, when a whole message has waited a full window, and on
// closing. A long message with parts missing waits for them; once
// incompleteWaitMs have passed since its last part it is stored as it stands,
// its text followed by a note naming the missing parts, and its row is
// completed in place (and reads "جدید" again) when a missing part comes
// later. Such a row is completed for a day after its last part.
//
// Every part is appended to a journal in the program folder ("reci.jnl")
// before the handler returns; the journal holds the parts of every message
// not yet stored whole, and for a message stored incomplete the row that
// holds it. Before a store step writes rows it adds a mark with the largest
// rowid of `reci`, so a run killed between writing a row and rewriting the
// journal leaves the mark behind. replayJournal() at start takes up what a
// previous run left: messages the rows after the mark already hold are not
// stored again. A failed insert keeps the message for the next step (the
// merge timer, which is restarted for it, or the close) and is reported once
// through storeFailed until a store succeeds again.
//
// Parts already taken are not taken twice. Every part the control raises
// with the centre's time stamp is recorded in "reci.seen" right after the
// journal (a key of number, time stamp, concatenation information and text;
// the last kSeenKept keys are kept). At connect the control raises every
// received message still in the modem, read ones too: those a run read but
// could not record (killed before the journal, or the disk was full) are
// taken then, and those this folder holds already (the modem's copy survived
// a kill or a refused delete) are only let go, so the control deletes them.
//
// A journal or store failure is told once through storeFailed, in the
// operator's words: a full disk says the disk is full.
//
// An incoming call is not a received message: it is recorded in `calls` of
// the messages database (the caller and the status-bar time and date).
//
// A stored message whose text is an opt-out word (BlockList.h) puts its
// sender on the block list (how: a reply, with its text); optedOut follows
// when the number was not on it yet.
#pragma once

#include "Store.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

namespace varkul::incoming {

inline const QString kJournalFile = QStringLiteral("reci.jnl");
inline const QString kSeenFile = QStringLiteral("reci.seen");
// A journal larger than this is refused at start (it holds a few kilobytes in real use).
inline constexpr qint64 kJournalLimit = 64 * 1024 * 1024;
inline constexpr int kSeenKept = 5000;
inline constexpr int kMergeWindowMs = 12000;
inline constexpr int kIncompleteWaitMs = 10 * 60 * 1000;
inline constexpr qint64 kCompleteLaterMs = 24 * 3600 * 1000;
// Rings of one call come a few seconds apart: one record per call.
inline constexpr int kCallGapMs = 30000;

// The status-bar stamp written into a stored row.
struct Stamp {
    QString time;   // "hh:mm"
    QString date;   // "1389/02/01"
};

// One received part as the control gives it, and when it arrived (ms since the epoch).
struct Part {
    QString number, text, concat;
    qint64 arrived = 0;
    QString time;            // the centre's time stamp as the control gave it; empty: unknown
    bool journalled = true;  // in the journal (false: the journal could not be written)
};

// The key that recognises a part raised again: empty when the part has no time stamp.
QByteArray seenKey(const Part& part);

// The text of the parts of one message: parts with concatenation information
// in the order of their part numbers, the others in arrival order.
QString joinParts(const QList<Part>& parts);

// The note that follows the text of a message stored with parts missing.
QString incompleteNote(const QList<int>& missing, int total);

class Incoming : public QObject {
    Q_OBJECT
public:
    // timer: the merge window (single shot; its interval is set here to
    // mergeWindowMs). stamp: the time and date of a row being stored.
    Incoming(Store& store, QTimer& timer, std::function<Stamp()> stamp, int mergeWindowMs = kMergeWindowMs,
             QObject* parent = nullptr);

    // How long a long message with missing parts waits before it is stored as it stands.
    void setIncompleteWait(int ms) { m_incompleteWaitMs = ms; scheduleWait(); }

    // Merge state.
    QString PendingSender;  // sender of the last part while the merge window runs; empty: none
    QString ReceivedText;   // text of the message of the last part (as far as it has come)
    QString LastSender;     // sender of the last part received

    // Merge step (OnNewSMSReceived). False when the part could not be recorded
    // durably: the caller leaves the modem's copy in place. time: the centre's
    // time stamp; a part with a time stamp that was taken before is let go
    // (true) without being taken again.
    bool OnNewSMSReceived(const QString& number, const QString& text, const QString& concat,
                          const QString& time = QString());
    // An incoming call (OnNewCall, ringing): raises callReceived and records
    // the call in `calls`, once per call. Rings of the same number kCallGapMs
    // apart or closer belong to one call. A record that cannot be written is
    // told through storeFailed.
    void OnNewCall(const QString& number);
    // Merge timer elapsed: store, then nothing is pending.
    void Timer7Timer();
    // Stores every message that is due. True when nothing due is left unstored.
    bool sabre();
    // At start, before any part arrives: takes up what a previous run left in
    // the journal and stores what is due. Returns the number of rows stored.
    int replayJournal();

    // Messages without a row yet (whole or waiting for parts).
    int unstoredCount() const;
    // Long messages still waiting for a part (stored incomplete or not).
    int waitingCount() const;
    QString journalPath() const;
    QString seenPath() const;

signals:
    // A row was stored, or a row stored incomplete got its missing text.
    void stored(const varkul::ReceivedRow& row);
    void storeFailed(const QString& error);
    void partReceived();  // show the new-message indicator
    void callReceived(const QString& number);
    // A reply put its sender on the block list.
    void optedOut(const QString& number);

private:
    struct Message {
        QList<Part> parts;     // in arrival order
        QString number;
        QString reference;     // long messages only
        int total = 0;         // 0: a message of one part without concatenation information
        bool closed = false;   // no more parts will join (the reference was reused)
        qint64 rowid = 0;      // stored incomplete in this row; 0: not stored
        QString storedText;    // what that row holds
        bool whole() const;
        qint64 lastArrived() const { return parts.isEmpty() ? 0 : parts.last().arrived; }
    };
    QString rowText(const Message& m) const;
    // Adds a part to its message; the index of that message.
    qsizetype addPart(const Part& part);
    bool due(const Message& m, qint64 now) const;
    void scheduleWait();
    bool journalAppend(const Part& part);
    bool journalWrite(const QByteArray& line, QString* error = nullptr);
    bool journalRewrite();
    void tellOnce(const QString& error);
    bool seen(const QByteArray& key);
    bool seenAppend(const QByteArray& key);
    // The block list: a stored reply that asks for no more messages.
    void optOut(const ReceivedRow& row);

    Store& m_store;
    QTimer& m_timer;
    QTimer m_waitTimer;  // the earliest end of an incomplete message's wait
    std::function<Stamp()> m_stamp;
    int m_mergeWindowMs;
    int m_incompleteWaitMs = kIncompleteWaitMs;
    QList<Message> m_messages;  // not yet stored whole, in order of first arrival
    int m_inserted = 0;         // rows inserted by the last store step
    bool m_told = false;
    bool m_seenLoaded = false;
    QSet<QByteArray> m_seen;      // keys of parts taken (reci.seen)
    QList<QByteArray> m_seenOrder;  // the same, oldest first
    QString m_lastCaller;
    qint64 m_lastRing = 0;
};

}  // namespace varkul::incoming
