/*
 * Buffers raw modem bytes and hands them back one trimmed line at a time, or as a prompt marker
 * when the caller is waiting for one. feed() appends to the buffer and caps runaway unterminated
 * input, while next() consumes from the front of the same buffer. classifyFinal() and
 * classifyUrc() then sort a finished line, by exact text or by prefix, into a final result code or
 * an unsolicited code.
 */
#include "AtLineReader.h"

namespace varkul::engine::native {

namespace {
// Either CR or LF counts as a line end, so CRLF is two ends and the empty line between them is
// dropped later by next().
qsizetype lineEnd(const char* data, qsizetype size, qsizetype from = 0) {
    for (qsizetype i = from; i < size; ++i)
        if (data[i] == '\r' || data[i] == '\n') return i;
    return -1;
}
}  // namespace

void AtLineReader::feed(const char* data, qsizetype size) {
    if (skipping_) {
        // While skipping, every byte up to the next line end belongs to the dropped line; a chunk
        // without one is discarded whole.
        const qsizetype end = lineEnd(data, size);
        if (end < 0) return;
        skipping_ = false;
        // The line end itself is kept, so the buffer restarts at a boundary that next() strips as
        // a leading line end.
        data += end;
        size -= end;
    }
    buffer_.append(data, size);
    if (buffer_.size() <= kMaxLine) return;
    // Keep the complete lines; an unfinished line this long is noise: drop it
    // and start again at the next line end.
    qsizetype lastEnd = -1;
    for (qsizetype i = buffer_.size() - 1; i >= 0; --i)
        if (buffer_[i] == '\r' || buffer_[i] == '\n') {
            lastEnd = i;
            break;
        }
    // Only an unfinished tail longer than kMaxLine is cut; the complete lines before it stay. With
    // no line end at all, lastEnd is -1 and truncate(0) empties the buffer.
    if (buffer_.size() - (lastEnd + 1) > kMaxLine) {
        buffer_.truncate(lastEnd + 1);
        skipping_ = true;
    }
}

std::optional<AtItem> AtLineReader::next(bool expectPrompt) {
    for (;;) {
        qsizetype start = 0;
        while (start < buffer_.size() && (buffer_[start] == '\r' || buffer_[start] == '\n' || buffer_[start] == '\0'))
            ++start;
        if (start > 0) buffer_.remove(0, start);
        if (buffer_.isEmpty()) return std::nullopt;
        // The prompt has no line end after it, so it must be taken before the search for one; when
        // no prompt is expected, a leading '>' is read as part of a line.
        if (expectPrompt && buffer_[0] == '>') {
            buffer_.remove(0, buffer_.size() > 1 && buffer_[1] == ' ' ? 2 : 1);
            return AtItem{AtItem::Kind::Prompt, QByteArray(">")};
        }
        qsizetype end = 0;
        while (end < buffer_.size() && buffer_[end] != '\r' && buffer_[end] != '\n') ++end;
        if (end == buffer_.size()) return std::nullopt;
        QByteArray line = buffer_.left(end).trimmed();
        buffer_.remove(0, end + 1);
        // A line of blanks trims to nothing and is skipped rather than returned.
        if (line.isEmpty()) continue;
        return AtItem{AtItem::Kind::Line, line};
    }
}

namespace {

bool startsWith(const QByteArray& line, const char* prefix) { return line.startsWith(prefix); }

int errorCode(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    bool ok = false;
    // With no colon, colon + 1 is 0 and the whole line fails to parse. So "+CME ERROR: 10" gives
    // 10 and "+CME ERROR: SIM failure" gives -1.
    const int n = line.mid(colon + 1).trimmed().toInt(&ok);
    return ok ? n : -1;
}

}  // namespace

AtFinal classifyFinal(const QByteArray& line, int* code) {
    if (code) *code = -1;
    // Matches are exact, so the line must already be trimmed, as next() returns it.
    if (line == "OK") return AtFinal::Ok;
    if (line == "ERROR" || line == "COMMAND NOT SUPPORT" || line == "TOO MANY PARAMETERS") return AtFinal::Error;
    if (startsWith(line, "+CME ERROR")) {
        if (code) *code = errorCode(line);
        return AtFinal::CmeError;
    }
    if (startsWith(line, "+CMS ERROR")) {
        if (code) *code = errorCode(line);
        return AtFinal::CmsError;
    }
    if (line == "NO CARRIER") return AtFinal::NoCarrier;
    if (line == "BUSY") return AtFinal::Busy;
    if (line == "NO ANSWER") return AtFinal::NoAnswer;
    if (line == "NO DIALTONE" || line == "NO DIAL TONE") return AtFinal::NoDialtone;
    return AtFinal::None;
}

AtUrc classifyUrc(const QByteArray& line) {
    if (startsWith(line, "+CMTI:")) return AtUrc::NewMessageStored;
    if (startsWith(line, "+CMT:")) return AtUrc::NewMessage;
    if (startsWith(line, "+CDSI:")) return AtUrc::StatusReportStored;
    if (startsWith(line, "+CDS:")) return AtUrc::StatusReport;
    if (startsWith(line, "+CUSD:")) return AtUrc::Ussd;
    if (line == "RING" || startsWith(line, "+CRING:")) return AtUrc::Ring;
    if (startsWith(line, "+CLIP:")) return AtUrc::CallerId;
    if (startsWith(line, "^RSSI:") || startsWith(line, "^BOOT:") || startsWith(line, "^MODE:") ||
        startsWith(line, "^SRVST:") || startsWith(line, "^SIMST:") || startsWith(line, "^DSFLOWRPT:") ||
        startsWith(line, "^HCSQ:") || startsWith(line, "^RFSWITCH:") || startsWith(line, "+CIEV:") ||
        startsWith(line, "^STIN:") || startsWith(line, "+PACSP"))
        return AtUrc::Noise;
    return AtUrc::None;
}

}  // namespace varkul::engine::native
