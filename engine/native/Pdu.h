// SMS PDUs for AT modems in PDU mode (AT+CMGF=0): SMS-SUBMIT frames for
// AT+CMGS, and decoding of SMS-DELIVER, SMS-SUBMIT and SMS-STATUS-REPORT
// frames as the modem hands them out (+CMT, +CDS, +CMGR, +CMGL).
// The TPDU itself is encoded and decoded by libgammu.
#pragma once

#include "ModemEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace varkul::engine::native {

struct SubmitOptions {
    bool concatenated = true;
    bool flash = false;
    bool deliveryReport = false;
    int validity = 6;  // 1 hour, 6 hours, 1 day, 3 days, 1 week, maximum
};

struct SubmitPdu {
    QByteArray hex;    // the whole PDU in hexadecimal, message-centre field "00" first
    int tpduLength = 0;  // octets after the message-centre field: the AT+CMGS argument
};

// Encodes the message into one PDU per part. Empty when the number is not a
// dialable number or the text cannot be encoded. `reference` is the
// concatenation reference given to every part of a long message.
QList<SubmitPdu> encodeSubmit(const QString& number, const QString& text, const SubmitOptions& options,
                              int reference, QString* error = nullptr);

// True for "+", digits, and nothing else (at most 20 digits).
bool isDialableNumber(const QString& number);

struct DecodedPdu {
    enum class Type { Deliver, Submit, StatusReport };
    Type type = Type::Deliver;
    QString number;        // sender, recipient, or the reported recipient
    QString text;
    int coding = CodingGsm; // SmsCodingValue
    QString time;          // time stamp of the centre ("" for a stored SMS-SUBMIT)
    int messageClass = -1; // 0 flash
    int concatReference = -1;
    int partNumber = 0, partCount = 0;
    // Status reports.
    int reference = 0;     // message reference of the reported message
    int tpStatus = 0;      // TP-Status octet
    QString dischargeTime; // when the reported message was delivered (or its final state reached)

    // "reference,part,total" for a part of a long message, "" otherwise.
    QString concatInfo() const;
    // 1 delivered, 2 still trying, 3 failed.
    int deliveryStatus() const;
    // The message as the control reports it, at the given place of the device.
    StoredMessage stored(int folder, int location, int status) const;
};

// Checks the structure of a binary PDU that starts with the message-centre
// field: every length field (message-centre address, sender or recipient
// address, user-data length for its coding, user-data header and its
// elements) against the bytes that follow. Returns what is wrong, or nothing
// when the PDU may be decoded.
std::optional<QString> pduStructureError(const QByteArray& bin);

// Decodes a PDU in hexadecimal that starts with the message-centre field.
// Nothing when it is not hexadecimal or its structure does not hold.
std::optional<DecodedPdu> decodePdu(const QByteArray& hex);

}  // namespace varkul::engine::native
