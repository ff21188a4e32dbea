// The GSM 7-bit default alphabet (basic and extension table) and the packing
// of its septets into octets. Header only: the engines and the test modem use it.
#pragma once

#include <QChar>
#include <QString>

#include <cstddef>
#include <vector>

namespace varkul::engine::gsm {

// The septet that leads into the extension table.
inline constexpr int kEscape = 0x1B;

// The basic table by septet; the place of kEscape holds no character.
inline constexpr char16_t kBasic[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', u' ', u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

struct Extension {
    int code;
    char16_t ch;
};
// The extension table: each character costs kEscape plus its own septet.
inline constexpr Extension kExtension[] = {{0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
                                           {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'€'}};

// The basic table by character: the septet of each of the first 256, -1 for
// those it lacks; and the few beyond them (Greek capitals).
struct BasicIndex {
    signed char latin1[256];
    Extension beyond[16];
    int beyondCount;
};
inline constexpr BasicIndex kBasicIndex = [] {
    BasicIndex t{};
    for (signed char& code : t.latin1)
        code = -1;
    for (int i = 0; i < 128; ++i) {
        if (i == kEscape)
            continue;
        if (kBasic[i] < 256) {
            if (t.latin1[kBasic[i]] < 0)
                t.latin1[kBasic[i]] = static_cast<signed char>(i);
        } else {
            t.beyond[t.beyondCount++] = Extension{i, kBasic[i]};
        }
    }
    return t;
}();

// The septet of c in the basic table; -1 when it is not there.
inline int basicCode(QChar c)
{
    if (c.unicode() < 256)
        return kBasicIndex.latin1[c.unicode()];
    for (int i = 0; i < kBasicIndex.beyondCount; ++i)
        if (kBasicIndex.beyond[i].ch == c.unicode())
            return kBasicIndex.beyond[i].code;
    return -1;
}

// The septet after kEscape for c; -1 when c is not in the extension table.
inline int extensionCode(QChar c)
{
    for (const Extension& e : kExtension)
        if (e.ch == c.unicode())
            return e.code;
    return -1;
}

// The character of an extension septet; a space for a code the table lacks.
inline char16_t extensionChar(int code)
{
    for (const Extension& e : kExtension)
        if (e.code == code)
            return e.ch;
    return u' ';
}

// Septets c costs: 1 in the basic table, 2 in the extension table, 0 when
// the alphabet lacks it.
inline int septetCost(QChar c)
{
    if (basicCode(c) >= 0)
        return 1;
    return extensionCode(c) >= 0 ? 2 : 0;
}

// Appends the septets of text to out. A character the alphabet lacks becomes
// substitute, or, when substitute is negative, ends the coding with false.
inline bool encode(const QString& text, std::vector<int>* out, int substitute = -1)
{
    for (QChar c : text) {
        if (const int code = basicCode(c); code >= 0) {
            out->push_back(code);
        } else if (const int ext = extensionCode(c); ext >= 0) {
            out->push_back(kEscape);
            out->push_back(ext);
        } else if (substitute >= 0) {
            out->push_back(substitute);
        } else {
            return false;
        }
    }
    return true;
}

// The text of septets; a kEscape with nothing after it reads as the basic
// table's place for it.
inline QString decode(const std::vector<int>& septets)
{
    QString out;
    for (size_t i = 0; i < septets.size(); ++i) {
        const int c = septets[i] & 0x7F;
        if (c == kEscape && i + 1 < septets.size())
            out.append(QChar(extensionChar(septets[++i] & 0x7F)));
        else
            out.append(QChar(kBasic[c]));
    }
    return out;
}

// Packs septets, least significant bit first, after fillBits zero bits.
inline std::vector<unsigned char> pack(const std::vector<int>& septets, int fillBits = 0)
{
    const int totalBits = fillBits + int(septets.size()) * 7;
    std::vector<unsigned char> out(size_t(totalBits + 7) / 8, 0);
    int bitPos = fillBits;
    for (int s : septets)
        for (int b = 0; b < 7; ++b, ++bitPos)
            if (s & (1 << b))
                out[size_t(bitPos / 8)] |= (unsigned char)(1 << (bitPos % 8));
    return out;
}

// Reads up to count septets from len octets, after fillBits bits; stops
// early where the octets end.
inline std::vector<int> unpack(const unsigned char* data, size_t len, int count, int fillBits = 0)
{
    std::vector<int> out;
    int bitPos = fillBits;
    for (int i = 0; i < count; ++i) {
        int v = 0;
        for (int b = 0; b < 7; ++b, ++bitPos) {
            if (size_t(bitPos / 8) >= len)
                return out;
            if (data[bitPos / 8] & (1 << (bitPos % 8)))
                v |= 1 << b;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace varkul::engine::gsm
