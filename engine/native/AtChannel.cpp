/*
 * Runs AT commands over a transport. command and sendPdu write a line, then collect reads items
 * through the line reader until a final result code, the prompt or the deadline, setting aside
 * unsolicited codes and echoes. Before each command, settle drains any late answer left by a
 * command that ran out of time. Flags carry over between calls: closed_ sticks once a read or
 * write fails, awaitingUrcPdu_ ties a +CMT or +CDS line to the hex line after it, and
 * sendUnanswered_ lets lateSendAnswer pick up a send's reference after its timeout.
 */
#include "AtChannel.h"

#include <algorithm>
#include <cctype>

namespace varkul::engine::native {

using Clock = std::chrono::steady_clock;

namespace {

// Clamped to 0 once the deadline has passed, so callers read it as expired.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// An empty line is not hex, so a blank line after +CMT is not taken for its PDU.
bool isHex(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// An echoed command or PDU, as some modems send it back before the answer.
bool isEcho(const QByteArray& line, const QByteArray& sent) {
    if (sent.isEmpty()) return false;
    QByteArray l = line;
    // Ctrl-Z ends a sent PDU. It is removed so that an echoed PDU still matches what was written.
    l.replace('\x1a', "");
    return l.trimmed().compare(sent, Qt::CaseInsensitive) == 0;
}

AtReply closedReply() {
    AtReply r;
    r.status = AtReply::Status::Closed;
    return r;
}

}  // namespace

QByteArray AtReply::value(const char* prefix) const {
    for (const QByteArray& l : lines)
        if (l.startsWith(prefix)) return l.mid(qstrlen(prefix)).trimmed();
    return {};
}

// True when bytes arrived. A negative read marks the line closed for good, and zero means the wait
// ran out.
bool AtChannel::fill(int timeoutMs) {
    char buffer[4096];
    qsizetype n = transport_.read(buffer, sizeof buffer, timeoutMs);
    if (n < 0) {
        closed_ = true;
        return false;
    }
    if (n == 0) return false;
    reader_.feed(buffer, n);
    // What has arrived meanwhile, up to one line's worth: a stream that never
    // pauses must not keep the reader from its deadline.
    for (qsizetype total = n; total < AtLineReader::kMaxLine; total += n) {
        n = transport_.read(buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reader_.feed(buffer, n);
    }
    if (n < 0) closed_ = true;
    return true;
}

bool AtChannel::nextItem(AtItem& item, bool expectPrompt, Clock::time_point deadline) {
    for (;;) {
        if (auto it = reader_.next(expectPrompt)) {
            item = *it;
            return true;
        }
        if (closed_) return false;
        const int ms = remainingMs(deadline);
        if (ms <= 0) return false;
        // The result is ignored: the loop checks the reader, closed_ and the deadline again.
        fill(ms);
    }
}

bool AtChannel::absorbUnsolicited(const QByteArray& line) {
    // Only the very next line can be the PDU. If it is not hex, the flag is dropped and the line
    // is classified as usual.
    if (awaitingUrcPdu_) {
        awaitingUrcPdu_ = false;
        if (isHex(line)) {
            urcs_.last().pdu = line;
            return true;
        }
    }
    const AtUrc kind = classifyUrc(line);
    if (kind == AtUrc::None) return false;
    if (kind == AtUrc::Noise) return true;
    urcs_.append(Urc{kind, line, {}});
    awaitingUrcPdu_ = urcHasPduLine(kind);
    return true;
}

AtReply AtChannel::collect(const QByteArray& echo, Clock::time_point deadline, bool expectPrompt, bool* prompted) {
    AtReply reply;
    AtItem item;
    // The prompt is not looked for while a URC still waits for its PDU line.
    while (nextItem(item, expectPrompt && !awaitingUrcPdu_, deadline)) {
        if (item.kind == AtItem::Kind::Prompt) {
            *prompted = true;
            return reply;
        }
        if (absorbUnsolicited(item.text)) continue;
        // Echo is tested after the URC check, so an echoed line never hides an unsolicited code.
        if (isEcho(item.text, echo)) continue;
        int code = -1;
        const AtFinal final = classifyFinal(item.text, &code);
        if (final == AtFinal::None) {
            reply.lines.append(item.text);
            continue;
        }
        const bool callCode = final == AtFinal::NoCarrier || final == AtFinal::Busy || final == AtFinal::NoAnswer ||
                              final == AtFinal::NoDialtone;
        if (callCode && !echo.startsWith("ATD") && !echo.startsWith("ATA")) {
            // A call ended on its own (the caller hung up): not this command's answer.
            continue;
        }
        if (expectPrompt && final == AtFinal::Ok) {
            // AT+CMGS never ends in OK before its prompt: this is the late
            // answer of an earlier command that ran out of time.
            reply.lines.clear();
            continue;
        }
        reply.final = final;
        reply.errorCode = code;
        reply.status = final == AtFinal::Ok ? AtReply::Status::Ok : AtReply::Status::Error;
        return reply;
    }
    // Only a timeout sets late_, so the next settle waits kLateAnswerMs for the stray answer.
    reply.status = closed_ ? AtReply::Status::Closed : AtReply::Status::Timeout;
    if (!closed_) late_ = true;
    return reply;
}

void AtChannel::settle() {
    // After a command ran out of time its answer may still be on the way:
    // give it a moment and drop it, so the next command gets its own answer.
    pump(late_ ? kLateAnswerMs : 0);
    late_ = false;
}

void AtChannel::pump(int timeoutMs) {
    if (!closed_) fill(timeoutMs);
    while (auto it = reader_.next(false)) absorbUnsolicited(it->text);
}

QList<Urc> AtChannel::takeUrcs() {
    // A +CMT or +CDS still waiting for its PDU line stays behind.
    QList<Urc> out;
    // Example: with [RING, +CMT] and the PDU still due, RING is returned and +CMT stays queued for
    // its PDU.
    if (awaitingUrcPdu_ && !urcs_.isEmpty()) {
        Urc last = urcs_.takeLast();
        out.swap(urcs_);
        urcs_.append(last);
    } else {
        out.swap(urcs_);
    }
    return out;
}

void AtChannel::discardInput() {
    reader_.clear();
    char buffer[4096];
    while (!closed_) {
        const qsizetype n = transport_.read(buffer, sizeof buffer, 0);
        // Keeps reading until nothing is waiting or the line is gone.
        if (n < 0) closed_ = true;
        if (n <= 0) break;
    }
}

AtReply AtChannel::command(const QByteArray& cmd, int timeoutMs) {
    // The deadline is fixed before settle, so settle's wait counts against timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    settle();
    sendUnanswered_ = false;
    if (closed_) return closedReply();
    if (!transport_.write(cmd + '\r', timeoutMs)) {
        closed_ = true;
        return closedReply();
    }
    return collect(cmd, deadline, false, nullptr);
}

AtReply AtChannel::sendPdu(int tpduLength, const QByteArray& pduHex, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    settle();
    sendUnanswered_ = givenThenLost_ = false;
    if (closed_) return closedReply();
    const QByteArray cmd = "AT+CMGS=" + QByteArray::number(tpduLength);
    if (!transport_.write(cmd + '\r', timeoutMs)) {
        closed_ = true;
        return closedReply();
    }
    bool prompted = false;
    AtReply reply = collect(cmd, deadline, true, &prompted);
    if (!prompted) {
        // ESC leaves the modem's PDU entry after a timeout. An error or closed reply needs no
        // escape.
        if (reply.status == AtReply::Status::Timeout) transport_.write("\x1b", 100);  // leave the text entry
        return reply;
    }
    // The PDU write gets at least 100 ms, even when the prompt came close to the deadline.
    if (!transport_.write(pduHex + '\x1a', std::max(remainingMs(deadline), 100))) {
        closed_ = true;
        return closedReply();
    }
    AtReply answer = collect(pduHex, deadline, false, nullptr);
    // Both flags are set only here, once the PDU was written whole.
    sendUnanswered_ = answer.status == AtReply::Status::Timeout;
    givenThenLost_ = answer.status == AtReply::Status::Closed;
    return answer;
}

int AtChannel::lateSendAnswer(int timeoutMs) {
    // -1 when no send is waiting for an answer.
    if (!sendUnanswered_ || closed_) return -1;
    sendUnanswered_ = false;
    // An empty echo filters nothing, so every line counts as part of the answer.
    const AtReply r = collect(QByteArray(), Clock::now() + std::chrono::milliseconds(timeoutMs), false, nullptr);
    if (r.status == AtReply::Status::Timeout) return kNoLateAnswer;
    late_ = false;  // the answer is in
    const QByteArray value = r.value("+CMGS:");
    if (!r.ok() || value.isEmpty()) return -1;
    bool ok = false;
    // "+CMGS: 42" gives the value "42" and the reference 42. With "42,x", only the field before
    // the first comma is parsed.
    const int reference = value.split(',').value(0).trimmed().toInt(&ok);
    return ok ? reference : -1;
}

}  // namespace varkul::engine::native
