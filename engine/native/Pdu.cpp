#include "Pdu.h"
#include "../GammuValidity.h"

#include "SmsCoding.h"

#include <gammu.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace varkul::engine::native {

namespace {

// libgammu keeps text as big-endian UTF-16 ending in two zero bytes.
std::vector<unsigned char> toGammu(const QString& s) {
    std::vector<unsigned char> out;
    out.reserve(size_t(s.size()) * 2 + 2);
    for (QChar c : s) {
        out.push_back(static_cast<unsigned char>(c.unicode() >> 8));
        out.push_back(static_cast<unsigned char>(c.unicode() & 0xFF));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

QString fromGammu(const unsigned char* s, size_t maxUnits) {
    QString out;
    for (size_t i = 0; i < maxUnits; ++i) {
        const char16_t u = char16_t((s[2 * i] << 8) | s[2 * i + 1]);
        if (u == 0) break;
        out.append(QChar(u));
    }
    return out;
}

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

    // Concatenated: libgammu cuts the text. Otherwise every piece is a whole
    // message of its own, cut here so nothing is truncated.
    bool ucs2 = false;
    const QStringList split = splitSmsText(text, options.concatenated, &ucs2);
    QStringList pieces;
    if (options.concatenated || split.size() <= 1)
        pieces.append(text);
    else
        pieces = split;

    const std::vector<unsigned char> gammuNumber = toGammu(number);
    QList<SubmitPdu> out;
    auto multi = std::make_unique<GSM_MultiSMSMessage>();
    for (const QString& piece : pieces) {
        const std::vector<unsigned char> buffer = toGammu(piece);
        GSM_MultiPartSMSInfo info;
        GSM_ClearMultiPartSMSInfo(&info);
        info.EntriesNum = 1;
        info.UnicodeCoding = ucs2;
        info.Class = options.flash ? 0 : -1;
        info.Entries[0].ID = SMS_ConcatenatedTextLong;
        info.Entries[0].Buffer = const_cast<unsigned char*>(buffer.data());
        std::memset(multi.get(), 0, sizeof(GSM_MultiSMSMessage));
        if (GSM_EncodeMultiPartSMS(GSM_GetGlobalDebug(), &info, multi.get()) != ERR_NONE || multi->Number < 1)
            return fail(QStringLiteral("the text cannot be encoded"));
        if (!options.concatenated && multi->Number != 1) return fail(QStringLiteral("a piece took more than one part"));
        for (int i = 0; i < multi->Number; ++i) {
            GSM_SMSMessage& sms = multi->SMS[i];
            if (sms.UDH.Type != UDH_NoUDH && sms.UDH.ID8bit != -1) {
                sms.UDH.ID8bit = reference & 0xFF;
                GSM_EncodeUDHHeader(GSM_GetGlobalDebug(), &sms.UDH);
            }
            std::memcpy(sms.Number, gammuNumber.data(), std::min(gammuNumber.size(), sizeof(sms.Number)));
            sms.PDU = SMS_Submit;
            sms.SMSC.Location = 0;
            sms.SMSC.Number[0] = sms.SMSC.Number[1] = 0;
            sms.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
            sms.SMSC.Validity.Relative = gammuValidity(options.validity);
            unsigned char frame[1024];
            std::memset(frame, 0, sizeof frame);
            int length = 0;
            if (GSM_EncodeSMSFrame(GSM_GetGlobalDebug(), &sms, frame, PHONE_SMSSubmit, &length, TRUE) != ERR_NONE ||
                length < PHONE_SMSSubmit.Text)
                return fail(QStringLiteral("the message cannot be encoded"));
            out.append(assemble(frame, length, options.deliveryReport));
        }
    }
    return out;
}

QString DecodedPdu::concatInfo() const {
    if (partCount <= 1 || concatReference < 0) return {};
    return QStringLiteral("%1,%2,%3").arg(concatReference).arg(partNumber).arg(partCount);
}

int DecodedPdu::deliveryStatus() const {
    if (tpStatus < 0x20) return 1;
    if (tpStatus < 0x40) return 2;
    return 3;
}

std::optional<DecodedPdu> decodePdu(const QByteArray& hex) {
    const QByteArray trimmed = hex.trimmed();
    if (trimmed.isEmpty() || trimmed.size() % 2) return std::nullopt;
    for (char c : trimmed)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const QByteArray bin = QByteArray::fromHex(trimmed);
    auto sms = std::make_unique<GSM_SMSMessage>();
    std::memset(sms.get(), 0, sizeof(GSM_SMSMessage));
    GSM_SetDefaultSMSData(sms.get());
    size_t end = 0;
    if (GSM_DecodePDUFrame(GSM_GetGlobalDebug(), sms.get(), reinterpret_cast<const unsigned char*>(bin.constData()),
                           size_t(bin.size()), &end, TRUE) != ERR_NONE)
        return std::nullopt;

    DecodedPdu d;
    switch (sms->PDU) {
    case SMS_Status_Report: d.type = DecodedPdu::Type::StatusReport; break;
    case SMS_Submit: d.type = DecodedPdu::Type::Submit; break;
    default: d.type = DecodedPdu::Type::Deliver; break;
    }
    d.number = fromGammu(sms->Number, GSM_MAX_NUMBER_LENGTH + 1);
    switch (sms->Coding) {
    case SMS_Coding_Unicode_No_Compression:
    case SMS_Coding_Unicode_Compression:
        d.coding = CodingUcs2;
        d.text = fromGammu(sms->Text, GSM_MAX_SMS_LENGTH + 1);
        break;
    case SMS_Coding_8bit:
        d.coding = Coding8bit;
        d.text = QString::fromLatin1(reinterpret_cast<const char*>(sms->Text), sms->Length);
        break;
    default:
        d.coding = CodingGsm;
        d.text = fromGammu(sms->Text, GSM_MAX_SMS_LENGTH + 1);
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
        d.time = formatTime(sms->SMSCTime);
        d.dischargeTime = formatTime(sms->DateTime);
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
    m.text = text;
    m.coding = coding;
    return m;
}

}  // namespace varkul::engine::native
