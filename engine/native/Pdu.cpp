#include "Pdu.h"
#include "../GammuValidity.h"

#include "GammuText.h"
#include "SmsCoding.h"

#include <gammu.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace varkul::engine::native {

namespace {

QString formatTime(const GSM_DateTime& t) {
    if (t.Year == 0 && t.Month == 0 && t.Day == 0) return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                             t.Second);
}

// Appends the encoded part in AT+CMGS order, picking the fields out of
// libgammu's frame by its submit layout.
SubmitPdu assemble(const unsigned char* frame, int frameLength, bool report) {
    const GSM_SMSMessageLayout& L = PHONE_SMSSubmit;
    QByteArray tpdu;
    unsigned char first = frame[L.firstbyte];
    if (report) first |= 0x20;
    tpdu.append(char(first));
    tpdu.append(char(0));  // TP-MR: the modem sets it
    const int digits = frame[L.Number];
    tpdu.append(reinterpret_cast<const char*>(frame + L.Number), 2 + (digits + 1) / 2);
    tpdu.append(char(frame[L.TPPID]));
    tpdu.append(char(frame[L.TPDCS]));
    if (first & 0x18) tpdu.append(char(frame[L.TPVP]));
    tpdu.append(char(frame[L.TPUDL]));
    tpdu.append(reinterpret_cast<const char*>(frame + L.Text), frameLength - L.Text);
    SubmitPdu pdu;
    pdu.tpduLength = int(tpdu.size());
    pdu.hex = "00" + tpdu.toHex().toUpper();
    return pdu;
}

}  // namespace

bool isDialableNumber(const QString& number) {
    if (number.isEmpty()) return false;
    int digits = 0;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number[i];
        if (c == u'+' && i == 0) continue;
        if (c < u'0' || c > u'9') return false;
        ++digits;
    }
    return digits > 0 && digits <= 20;
}

QList<SubmitPdu> encodeSubmit(const QString& number, const QString& text, const SubmitOptions& options,
                              int reference, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return QList<SubmitPdu>{};
    };
    if (!isDialableNumber(number)) return fail(QStringLiteral("not a phone number: %1").arg(number));

    // Cut here, so every part is exactly one of the parts the coding
    // information counts; libgammu only encodes each part's frame.
    bool ucs2 = false;
    const QStringList parts = smsPartsToSend(text, options.concatenated, &ucs2);
    if (parts.isEmpty()) return fail(QStringLiteral("the text needs more than %1 messages").arg(kMaxSmsParts));
    const bool concatenated = options.concatenated && parts.size() > 1;

    QList<SubmitPdu> out;
    auto sms = std::make_unique<GSM_SMSMessage>();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        std::memset(sms.get(), 0, sizeof(GSM_SMSMessage));
        GSM_SetDefaultSMSData(sms.get());
        sms->PDU = SMS_Submit;
        sms->Class = options.flash ? 0 : -1;
        sms->Coding = ucs2 ? SMS_Coding_Unicode_No_Compression : SMS_Coding_Default_No_Compression;
        toGammuText(sms->Text, parts[i]);
        sms->Length = int(parts[i].size());
        toGammuText(sms->Number, number);
        sms->UDH.Type = UDH_NoUDH;
        if (concatenated) {
            sms->UDH.Type = UDH_ConcatenatedMessages;
            sms->UDH.ID8bit = reference & 0xFF;
            sms->UDH.ID16bit = -1;
            sms->UDH.PartNumber = int(i) + 1;
            sms->UDH.AllParts = int(parts.size());
            GSM_EncodeUDHHeader(GSM_GetGlobalDebug(), &sms->UDH);
        }
        sms->SMSC.Location = 0;
        sms->SMSC.Number[0] = sms->SMSC.Number[1] = 0;
        sms->SMSC.Validity.Format = SMS_Validity_RelativeFormat;
        sms->SMSC.Validity.Relative = gammuValidity(options.validity);
        unsigned char frame[1024];
        std::memset(frame, 0, sizeof frame);
        int length = 0;
        if (GSM_EncodeSMSFrame(GSM_GetGlobalDebug(), sms.get(), frame, PHONE_SMSSubmit, &length, TRUE) != ERR_NONE ||
            length < PHONE_SMSSubmit.Text)
            return fail(QStringLiteral("the message cannot be encoded"));
        out.append(assemble(frame, length, options.deliveryReport));
    }
    return out;
}

QString DecodedPdu::concatInfo() const {
    if (partCount <= 1 || concatReference < 0) return {};
    return QStringLiteral("%1,%2,%3").arg(concatReference).arg(partNumber).arg(partCount);
}

int DecodedPdu::deliveryStatus() const {
    if (tpStatus < 0x20) return 1;
    if (tpStatus == 0x46) return 4;  // the validity period ran out
    if (tpStatus < 0x40) return 2;
    return 3;
}

namespace {

// Where the time stamps of a well-formed PDU stand, or why it is not one.
struct PduShape {
    std::optional<QString> error;
    int centreTime = -1;     // offset of the centre's time stamp (deliver, status report)
    int dischargeTime = -1;  // offset of the discharge time (status report)
};

// The longest PDU: a message-centre field of 12 octets and a TPDU of 164.
constexpr int kMaxPdu = 176;

PduShape pduShape(const QByteArray& bin) {
    const auto* p = reinterpret_cast<const unsigned char*>(bin.constData());
    const int size = int(bin.size());
    PduShape shape;
    auto bad = [&](const char* why) {
        shape.error = QString::fromLatin1(why);
        return shape;
    };
    if (size < 1) return bad("empty PDU");
    if (size > kMaxPdu) return bad("PDU longer than any message");
    const int centreLength = p[0];  // octets: type of address and up to 20 digits
    if (centreLength > 11) return bad("message-centre address too long");
    int pos = 1 + centreLength;
    if (pos >= size) return bad("PDU ends in the message-centre address");
    const int first = p[pos++];
    const int type = first & 0x03;  // 0 deliver, 1 submit, 2 status report
    if (type == 3) return bad("unknown message type");
    if (type != 0 && pos++ >= size) return bad("PDU ends before the message reference");
    // The sender or recipient: its length counts digits (semi-octets).
    if (pos + 2 > size) return bad("PDU ends before the address");
    const int digits = p[pos];
    if (digits > 20) return bad("address too long");
    pos += 2 + (digits + 1) / 2;
    if (pos > size) return bad("address length larger than the data");
    if (type == 2) {
        shape.centreTime = pos;
        shape.dischargeTime = pos + 7;
        // Time stamp, discharge time, status; the optional fields after them are not read.
        if (pos + 15 > size) return bad("status report cut short");
        return shape;
    }
    // Protocol identifier, coding scheme, then the time stamp (deliver) or validity (submit).
    if (pos + 2 > size) return bad("PDU ends before the coding scheme");
    const GSM_Coding_Type coding = GSM_GetMessageCoding(GSM_GetGlobalDebug(), char(p[pos + 1]));
    pos += 2;
    if (type == 0) {
        shape.centreTime = pos;
        pos += 7;
    } else {
        const int validityFormat = (first >> 3) & 0x03;  // none, enhanced, relative, absolute
        pos += validityFormat == 0 ? 0 : validityFormat == 2 ? 1 : 7;
    }
    if (pos >= size) return bad("PDU ends before the user-data length");
    const bool septets = coding == SMS_Coding_Default_No_Compression || coding == SMS_Coding_Default_Compression;
    const int userLength = p[pos++];
    if (userLength > (septets ? 160 : 140)) return bad("user-data length larger than a message");
    const int octets = septets ? (userLength * 7 + 7) / 8 : userLength;
    if (pos + octets > size) return bad("user data shorter than its length");
    if (first & 0x40) {
        // The user-data header: its length, then elements of identifier, length, data.
        if (octets < 1) return bad("user-data header missing");
        const int headerLength = p[pos];
        const int headerUnits = septets ? ((headerLength + 1) * 8 + 6) / 7 : headerLength + 1;
        if (headerUnits > userLength) return bad("user-data header longer than the user data");
        const int end = pos + 1 + headerLength;
        int element = pos + 1;
        while (element < end) {
            if (element + 2 > end) return bad("user-data header element cut short");
            element += 2 + p[element + 1];
        }
        if (element != end) return bad("user-data header element longer than the header");
    }
    return shape;
}

// A time stamp of seven semi-octet pairs as the wall-clock time it names; "" when it is none.
QString semiOctetTime(const unsigned char* t) {
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const int low = t[i] & 0x0F, high = t[i] >> 4;
        if (low > 9 || high > 9) return {};
        f[i] = low * 10 + high;
    }
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59) return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f[0] < 90 ? 2000 + f[0] : 1900 + f[0], f[1], f[2],
                             f[3], f[4], f[5]);
}

}  // namespace

std::optional<QString> pduStructureError(const QByteArray& bin) { return pduShape(bin).error; }

std::optional<DecodedPdu> decodePdu(const QByteArray& hex) {
    const QByteArray trimmed = hex.trimmed();
    if (trimmed.isEmpty() || trimmed.size() % 2) return std::nullopt;
    for (char c : trimmed)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const QByteArray bin = QByteArray::fromHex(trimmed);
    const PduShape shape = pduShape(bin);
    if (shape.error) return std::nullopt;
    // libgammu gets the PDU in a zeroed buffer far longer than any frame, so
    // a read past a field it trusts still stays inside our memory.
    std::vector<unsigned char> padded(size_t(kMaxPdu) * 4, 0);
    std::memcpy(padded.data(), bin.constData(), size_t(bin.size()));
    auto sms = std::make_unique<GSM_SMSMessage>();
    std::memset(sms.get(), 0, sizeof(GSM_SMSMessage));
    GSM_SetDefaultSMSData(sms.get());
    size_t end = 0;
    if (GSM_DecodePDUFrame(GSM_GetGlobalDebug(), sms.get(), padded.data(), size_t(bin.size()), &end, TRUE) !=
        ERR_NONE)
        return std::nullopt;

    DecodedPdu d;
    switch (sms->PDU) {
    case SMS_Status_Report: d.type = DecodedPdu::Type::StatusReport; break;
    case SMS_Submit: d.type = DecodedPdu::Type::Submit; break;
    default: d.type = DecodedPdu::Type::Deliver; break;
    }
    d.number = fromGammuText(sms->Number);
    switch (sms->Coding) {
    case SMS_Coding_Unicode_No_Compression:
    case SMS_Coding_Unicode_Compression:
        d.coding = CodingUcs2;
        d.text = fromGammuText(sms->Text);
        break;
    case SMS_Coding_8bit:
        d.coding = Coding8bit;
        d.text = QString::fromLatin1(reinterpret_cast<const char*>(sms->Text), sms->Length);
        break;
    default:
        d.coding = CodingGsm;
        d.text = fromGammuText(sms->Text);
        break;
    }
    d.messageClass = sms->Class;
    if (sms->UDH.Type != UDH_NoUDH && sms->UDH.AllParts > 0) {
        d.concatReference = sms->UDH.ID16bit >= 0 ? sms->UDH.ID16bit : sms->UDH.ID8bit;
        d.partNumber = sms->UDH.PartNumber;
        d.partCount = sms->UDH.AllParts;
    }
    if (d.type == DecodedPdu::Type::StatusReport) {
        d.reference = sms->MessageReference;
        d.tpStatus = sms->DeliveryStatus;
        // Read from the PDU itself: which of libgammu's two time fields holds
        // which stamp differs between its versions.
        const auto* raw = reinterpret_cast<const unsigned char*>(bin.constData());
        d.time = semiOctetTime(raw + shape.centreTime);
        d.dischargeTime = semiOctetTime(raw + shape.dischargeTime);
    } else if (d.type == DecodedPdu::Type::Deliver) {
        d.time = formatTime(sms->DateTime);
    }
    return d;
}

StoredMessage DecodedPdu::stored(int folder, int location, int status) const {
    StoredMessage m;
    m.folder = folder;
    m.location = location;
    m.status = status;
    m.time = time;
    m.number = number;
    m.concatInfo = concatInfo();
    // Binary data (WAP push, MMS notices) is no text: it is kept with a note.
    m.text = coding == Coding8bit ? kBinaryMessageNote : text;
    m.coding = coding;
    return m;
}

}  // namespace varkul::engine::native
