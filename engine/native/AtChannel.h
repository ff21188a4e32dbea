// Runs AT commands over a transport: one command at a time, its answer
// gathered up to the final result code, unsolicited result codes set aside
// whenever they arrive (before, inside or after an answer, and between the
// "> " prompt and the answer of AT+CMGS).
#pragma once

#include "AtLineReader.h"
#include "SerialPort.h"

#include <QByteArray>
#include <QList>

#include <chrono>

namespace varkul::engine::native {

struct AtReply {
    enum class Status { Ok, Error, Timeout, Closed };
    Status status = Status::Timeout;
    AtFinal final = AtFinal::None;
    int errorCode = -1;            // +CME / +CMS error number
    QList<QByteArray> lines;       // the answer's information lines, in order

    bool ok() const { return status == Status::Ok; }
    // The first information line starting with prefix, with the prefix and
    // the blanks after it removed; empty when there is none.
    QByteArray value(const char* prefix) const;
};

struct Urc {
    AtUrc kind = AtUrc::None;
    QByteArray line;
    QByteArray pdu;  // for +CMT and +CDS
};

class AtChannel {
public:
    explicit AtChannel(Transport& transport) : transport_(transport) {}

    AtReply command(const QByteArray& command, int timeoutMs);
    // AT+CMGS=<length>, then the PDU after the prompt; the answer holds "+CMGS: <mr>".
    AtReply sendPdu(int tpduLength, const QByteArray& pduHex, int timeoutMs);

    // Reads what has arrived (waiting at most timeoutMs for the first byte)
    // and sets unsolicited codes aside; stray lines are dropped.
    void pump(int timeoutMs);
    bool hasUrcs() const { return !urcs_.isEmpty(); }
    QList<Urc> takeUrcs();

    // After a send ran out of time once its PDU had gone out: waits at most
    // timeoutMs for the modem's late answer to it. The message reference when
    // the modem accepted the message after all, -1 when it answered otherwise
    // (or nothing was waiting for an answer), kNoLateAnswer when nothing came.
    int lateSendAnswer(int timeoutMs);
    static constexpr int kNoLateAnswer = -2;
    // The last sendPdu gave the modem the whole message, and the line went
    // away before its answer: the message may have gone out.
    bool givenThenLost() const { return givenThenLost_; }

    bool closed() const { return closed_; }
    void discardInput();

private:
    // Waits for the next item of the answer; false on timeout or a closed line.
    bool nextItem(AtItem& item, bool expectPrompt, std::chrono::steady_clock::time_point deadline);
    bool absorbUnsolicited(const QByteArray& line);
    AtReply collect(const QByteArray& echo, std::chrono::steady_clock::time_point deadline, bool expectPrompt,
                    bool* prompted);
    bool fill(int timeoutMs);
    void settle();

    static constexpr int kLateAnswerMs = 150;

    Transport& transport_;
    AtLineReader reader_;
    QList<Urc> urcs_;
    bool awaitingUrcPdu_ = false;
    bool closed_ = false;
    bool late_ = false;  // the last command ran out of time
    bool sendUnanswered_ = false;  // the last PDU went out and its answer did not come in time
    bool givenThenLost_ = false;   // the last PDU went out whole and the line went away before its answer
};

}  // namespace varkul::engine::native
