// Cuts the byte stream of an AT modem into lines and the "> " prompt, and
// names what a line is: a final result code, an unsolicited result code, or
// part of a command's answer.
#pragma once

#include <QByteArray>

#include <optional>

namespace varkul::engine::native {

struct AtItem {
    enum class Kind { Line, Prompt };
    Kind kind = Kind::Line;
    QByteArray text;  // the line without its end and surrounding blanks
};

class AtLineReader {
public:
    // The longest line kept: a modem line is far shorter. A longer run of
    // bytes without a line end is dropped up to the next line end.
    static constexpr qsizetype kMaxLine = 64 * 1024;

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
    // The next complete line, or the prompt when one is expected and stands
    // at the start of what is left; nothing while a line is unfinished.
    std::optional<AtItem> next(bool expectPrompt);
    void clear() {
        buffer_.clear();
        skipping_ = false;
    }
    bool empty() const { return buffer_.isEmpty(); }
    qsizetype buffered() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    bool skipping_ = false;  // dropping an overlong line up to its end
};

enum class AtFinal { None, Ok, Error, CmeError, CmsError, NoCarrier, Busy, NoAnswer, NoDialtone };

// What a line ends a command with; `code` receives the number of a
// "+CME ERROR: n" or "+CMS ERROR: n" (-1 when it gives text instead).
AtFinal classifyFinal(const QByteArray& line, int* code = nullptr);

enum class AtUrc {
    None,
    NewMessageStored,   // +CMTI: "SM",3
    NewMessage,         // +CMT: ,23   then the PDU line
    StatusReport,       // +CDS: 25    then the PDU line
    StatusReportStored, // +CDSI: "SR",2
    Ussd,               // +CUSD: 0,"text",15
    Ring,               // RING, +CRING: VOICE
    CallerId,           // +CLIP: "+98912...",145
    Noise,              // status lines some modems send on their own (^RSSI, ^BOOT, ...)
};

AtUrc classifyUrc(const QByteArray& line);

// True for the unsolicited codes whose PDU follows on the next line.
inline bool urcHasPduLine(AtUrc u) { return u == AtUrc::NewMessage || u == AtUrc::StatusReport; }

}  // namespace varkul::engine::native
