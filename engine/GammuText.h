// Text in libgammu's form: big-endian UTF-16 ended by two zero bytes, in
// fixed buffers. Both directions stay inside the buffer.
#pragma once

#include <QString>

#include <algorithm>
#include <cstddef>

namespace varkul::engine {

// The text of s, read up to its end mark or maxUnits code units, whichever comes first.
inline QString fromGammuText(const unsigned char* s, size_t maxUnits)
{
    QString out;
    for (size_t i = 0; i < maxUnits; ++i) {
        const char16_t u = char16_t((s[2 * i] << 8) | s[2 * i + 1]);
        if (u == 0)
            break;
        out.append(QChar(u));
    }
    return out;
}

// The text of a libgammu buffer; a buffer without an end mark is read to its end only.
template <size_t N>
QString fromGammuText(const unsigned char (&s)[N])
{
    return fromGammuText(s, N / 2);
}

// Writes text into a libgammu buffer: as many code units as fit before the end mark.
template <size_t N>
void toGammuText(unsigned char (&dest)[N], const QString& text)
{
    static_assert(N >= 2, "a libgammu text buffer holds at least its end mark");
    const size_t units = std::min(size_t(text.size()), N / 2 - 1);
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = text.at(qsizetype(i)).unicode();
        dest[2 * i] = (unsigned char)(u >> 8);
        dest[2 * i + 1] = (unsigned char)(u & 0xFF);
    }
    dest[2 * units] = dest[2 * units + 1] = 0;
}

}  // namespace varkul::engine
