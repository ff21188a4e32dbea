// The text of a USSD answer as modems write it: plain, in the modem's GSM
// character set, GSM 7-bit septets packed into hexadecimal, or UCS2 in
// hexadecimal. Both engines read the operator's text through these.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varkul::engine {

// How the data coding scheme of a USSD answer (3GPP TS 23.038, cell broadcast
// coding) says its text is written.
enum class UssdAlphabet {
    Gsm7,          // default alphabet: plain text, or packed septets in hexadecimal
    Ucs2,          // UCS2 in hexadecimal
    Ucs2Language,  // UCS2 after a two-octet language mark (coding 17)
    EightBit,      // octets in hexadecimal
};
UssdAlphabet ussdAlphabet(int dcs);

// UCS2 text written as hexadecimal (four digits a character).
QString fromUcs2Hex(const QByteArray& hex);

// Bytes of the modem's GSM character set: each byte is a septet of the default
// alphabet ("w{hlen" is "wählen"), the escape septet leading into the extension
// table. A byte above 127 is no GSM character: such text is read as UTF-8.
QString fromGsmCharset(const QByteArray& bytes);

// The text of packed septets in hexadecimal, when `hex` reads as such; nullopt
// otherwise (see the rule in UssdText.cpp).
std::optional<QString> packedUssdText(const QByteArray& hex, bool modemPacks);

// The rule that tells hex from text when no data coding scheme says which: the
// text of hexadecimal UCS2 (at least two characters, every one a plausible
// letter, digit or mark of Latin, Persian or Arabic text) or of packed septets
// (see packedUssdText); nullopt for anything else, which is plain text.
std::optional<QString> hexUssdText(const QByteArray& field);

// The readable text of a USSD answer's text field. dcs: its data coding scheme,
// -1 when the modem gave none. modemPacks: the modem took the request as packed
// septets, so its 7-bit answers are packed too. gsmCharset: the modem's
// character set is GSM (AT+CSCS="GSM").
QString ussdAnswerText(const QByteArray& field, int dcs, bool modemPacks, bool gsmCharset);

// A USSD text libgammu hands over still coded: by hexUssdText, hexadecimal UCS2
// or packed septets become their text, anything else stays as it is.
QString readableUssd(const QString& text);

}  // namespace varkul::engine
