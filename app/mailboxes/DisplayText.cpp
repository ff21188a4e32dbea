/*
 * Builds the text a list cell draws from outside text in one pass. displayText maps line breaks
 * and tabs by DisplayLines, puts U+FFFD for C0 and C1 controls, drops bidirectional embeddings,
 * overrides and isolates, and cuts one-line output with an ellipsis. leftToRight adds a
 * left-to-right mark to texts with no right-to-left letter.
 */
#include "DisplayText.h"

namespace varkul::mailboxes {

namespace {
// U+202A to U+202E are the embeddings, overrides and their pop; U+2066 to U+2069 are the isolates.
bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

QString displayText(const QString& text, DisplayLines lines)
{
    QString out;
    out.reserve(text.size());
    const bool many = lines == DisplayLines::Many;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The limit counts output characters, so dropped controls do not use it up, and a cut cell
        // ends up kCellMax + 1 long with the ellipsis.
        if (!many && out.size() >= kCellMax) {
            out += QChar(0x2026);
            break;
        }
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                continue;  // CR LF is one line break
            out += many ? QChar(u'\n') : QChar(u' ');
        } else if (c == u'\t') {
            out += many ? QChar(u'\t') : QChar(u' ');
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QChar(0xFFFD);
        } else if (!isDirectionControl(c)) {
            out += QChar(c);
        }
    }
    return out;
}

QString leftToRight(const QString& text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL)
            return text;
    }
    return text.isEmpty() ? text : QChar(0x200E) + text;
}

}  // namespace varkul::mailboxes
