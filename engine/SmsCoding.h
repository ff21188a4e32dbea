// How a text is coded and cut into SMS parts. Pure logic, no device.
#pragma once

#include <QString>
#include <QStringList>

namespace varkul::engine {

struct CodingInfo {
    int count = 0;      // messages (parts) the text needs
    int limit = 160;    // characters per message: 160/153 GSM, 70/67 UCS2
    bool ucs2 = false;  // false: GSM 7-bit default alphabet
};

// True when every character of text is in the GSM 7-bit default alphabet or its extension table.
bool fitsGsmAlphabet(const QString& text);
// Septets a character costs in the GSM alphabet: 1, 2 for extension characters (^{}\[~]|€ and form feed).
int gsmSeptets(QChar c);

// Cuts text into the parts that go out: with concatenation the parts of one
// long message (153 GSM / 67 UCS2 each), without it separate plain messages
// (160 / 70 each). A GSM extension character or a UTF-16 surrogate pair is
// never cut in two. The empty text gives no part.
QStringList splitSmsText(const QString& text, bool concatenated, bool* ucs2 = nullptr);

// The most parts one text goes out in: a concatenated message numbers its
// parts in one octet, and separate messages are held to the same bound.
constexpr int kMaxSmsParts = 255;

// The parts a send puts on the air: those of splitSmsText, one empty part for
// the empty text, and none at all when the text needs more than kMaxSmsParts
// (such a text is refused whole).
QStringList smsPartsToSend(const QString& text, bool concatenated, bool* ucs2 = nullptr);

// The text a received message with 8-bit user data (WAP push, MMS notices and other
// binary data) is kept with, in place of its bytes.
inline const QString kBinaryMessageNote = QStringLiteral("[پیام دودویی (داده ۸ بیتی) که نمایش داده نمی شود]");

CodingInfo smsCodingInfo(const QString& text, bool concatenated);
// "count,limit,coding", e.g. "0,160,GSM", "2,67,UCS2".
QString smsCodingInfoText(const QString& text, bool concatenated);

}  // namespace varkul::engine
