/*
 * Builds and reads the SMPP 3.4 PDUs the engine exchanges with a centre: binds, submit_sm,
 * deliver_sm_resp and body-less headers go out; bind answers, submit_sm_resp and deliver_sm come
 * in and become ids, receipts and received messages. Incoming bytes go through takePdu to cut one
 * PDU from the stream, then checkPdu (run inside unpack) to make sure every field ends inside the
 * PDU, and only then through libsmpp34. Every library call holds libraryLock(). Its first call
 * also routes the library's allocations through the noting allocator, so a failed unpack can free
 * what the library left behind. packSubmit writes submit_sm itself from the parts submitParts
 * prepares.
 */
#include "SmppPdu.h"

#include "GsmAlphabet.h"
#include "SmsCoding.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <smpp34_heap.h>
#include <smpp34.h>
#include <smpp34_structs.h>
#include <smpp34_params.h>
}

namespace varkul::engine::smpp {

namespace {

// Size of the stack buffer pack() hands to smpp34_pack; an error from the packer makes pack()
// return an empty array.
constexpr int kPackBuffer = 2048;

// libsmpp34 leaves the optional parameter it was reading when a PDU breaks off
// allocated and unlinked. While an unpack runs (under libraryLock()) its
// allocations are noted, so a failed one can free them all.
std::vector<void*>* g_noted = nullptr;

// Installed as libsmpp34's malloc. While g_noted is set, which happens only inside unpack under
// the lock, each block it hands out is recorded. A failed allocation returns null and is not
// recorded.
void* notedMalloc(size_t size)
{
    void* p = std::malloc(size);
    if (g_noted && p)
        g_noted->push_back(p);
    return p;
}

// Keeps the record current when a block moves: the old pointer is dropped and the new one
// recorded. When realloc fails, nothing is erased, so the old block, still valid, stays recorded.
void* notedRealloc(void* old, size_t size)
{
    void* p = std::realloc(old, size);
    if (g_noted && p) {
        std::erase(*g_noted, old);
        g_noted->push_back(p);
    }
    return p;
}

// A block the library frees itself leaves the record, so the cleanup in unpack never frees it a
// second time.
void notedFree(void* p)
{
    if (g_noted)
        std::erase(*g_noted, p);
    std::free(p);
}

// T must be a fixed char array, so that sizeof gives its size. The field is zeroed and at most
// sizeof(field) - 1 octets are copied, so the last octet stays NUL. Example: a 20-character value
// in a 16-octet system_id keeps its first 15.
template <typename T>
void copyField(T& field, const QByteArray& value)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, value.constData(), size_t(qMin<qsizetype>(value.size(), qsizetype(sizeof(field)) - 1)));
}

// An error from smpp34_pack, or a result shorter than a header, gives an empty array, which
// callers take as "could not pack".
template <typename T>
QByteArray pack(quint32 commandId, T* pdu)
{
    uint8_t buf[kPackBuffer];
    int len = 0;
    int rc;
    {
        QMutexLocker lock(&libraryLock());
        rc = smpp34_pack(commandId, buf, int(sizeof(buf)), &len, pdu);
    }
    if (rc != 0 || len < kHeaderSize)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(buf), len);
}

// Unpacks pdu (its header already read) into out; false with a reason when the fields do not hold.
template <typename T>
bool unpack(quint32 commandId, T* out, const QByteArray& pdu, QString* error)
{
    // Zeroing first leaves out->tlv null and every field defined, even when checkPdu refuses the
    // PDU.
    std::memset(out, 0, sizeof(*out));
    // The library only ever reads bodies whose strings, short_message and optional parameters all
    // end inside the PDU.
    if (!checkPdu(pdu, error))
        return false;
    QMutexLocker lock(&libraryLock());
    std::vector<void*> noted;
    // The record points at this local vector only for the one library call. Resetting it right
    // after keeps later frees, such as destroy_tlv in the callers, from touching a vector that no
    // longer exists.
    g_noted = &noted;
    const int rc = smpp34_unpack(commandId, out, reinterpret_cast<const uint8_t*>(pdu.constData()), int(pdu.size()));
    g_noted = nullptr;
    if (rc != 0) {
        // Whatever it allocated (a partial list of optional parameters) goes.
        for (void* p : noted)
            std::free(p);
        // The list was just freed block by block, so the pointer is cleared; no caller can walk or
        // destroy it again. Structs without a tlv member drop this step at compile time.
        if constexpr (requires { out->tlv; })
            out->tlv = nullptr;
        // The command id appears as eight hex digits, followed by the library's error text with
        // whitespace collapsed, cut to 200 characters.
        if (error)
            *error = QStringLiteral("malformed PDU 0x%1: %2")
                         .arg(commandId, 8, 16, QLatin1Char('0'))
                         .arg(QString::fromLatin1(smpp34_strerror).simplified().left(200));
        return false;
    }
    return true;
}

// A NUL-padded field read as Latin-1 up to its first NUL, or over its whole size when it holds no
// NUL.
QString cString(const uint8_t* field, size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(field), int(strnlen(reinterpret_cast<const char*>(field), size)));
}

// Big-endian UCS-2: each UTF-16 unit as its high octet, then its low one. Example: U+00E9 gives 00
// E9. A surrogate pair goes out as two units.
QByteArray ucs2Bytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// Derives the alphabet from data_coding, decodes data with it and reports in *coding which one it
// was. Example: 0x18 has bits 5-7 clear and bit 4 set, so alphabet = 0x18 & 0x0C = 0x08 and the
// octets are read as UCS-2 pairs. 0xF4 gives alphabet 4 and 0xF0 gives 0.
QString decodeText(const QByteArray& data, int dataCoding, int* coding)
{
    // 0x10..0x1F carry a message class and the alphabet in bits 2-3; 0xF0..0xFF GSM or octets.
    int alphabet = dataCoding;
    if ((dataCoding & 0xE0) == 0 && (dataCoding & 0x10))
        alphabet = dataCoding & 0x0C;
    else if ((dataCoding & 0xF0) == 0xF0)
        alphabet = (dataCoding & 0x04) ? 4 : 0;
    if (alphabet == 0x08) {
        *coding = CodingUcs2;
        QString s;
        // Octets are taken in pairs, so an odd trailing octet is dropped.
        for (int i = 0; i + 1 < data.size(); i += 2)
            s.append(QChar(char16_t((uchar(data[i]) << 8) | uchar(data[i + 1]))));
        return s;
    }
    if (alphabet == 0) {
        *coding = CodingGsm;
        std::vector<int> septets;
        septets.reserve(size_t(data.size()));
        // One septet per octet, unpacked; the top bit is masked off before gsm::decode.
        for (char c : data)
            septets.push_back(uchar(c) & 0x7F);
        return gsm::decode(septets);
    }
    *coding = (alphabet == 0x04 || alphabet == 0x02) ? Coding8bit : CodingGsm;
    return QString::fromLatin1(data);  // IA5 / Latin-1 / octets
}

// Reads the body of a PDU field by field, as checkPdu() needs it.
class BodyReader {
public:
    // Starts right after the 16-octet header. It keeps a reference to pdu, so the reader must not
    // outlive the array.
    BodyReader(const QByteArray& pdu, QString* error) : m_pdu(pdu), m_pos(kHeaderSize), m_error(error) {}
    // A C-Octet string of at most size octets with its NUL.
    bool cString(const char* field, int size)
    {
        // The NUL is looked for only within size octets and before the PDU's end. When size octets
        // were there without a NUL, the string is too long; otherwise the PDU ended first.
        // Example: for message_id with size 65, a run of 70 octets without a NUL fails as longer
        // than 64 octets.
        const qsizetype end = qMin<qsizetype>(m_pdu.size(), m_pos + size);
        for (qsizetype i = m_pos; i < end; ++i)
            if (m_pdu[i] == '\0') {
                m_pos = i + 1;
                return true;
            }
        if (end - m_pos >= size)
            return fail(QStringLiteral("%1 longer than %2 octets or without its closing NUL").arg(QLatin1String(field)).arg(size - 1));
        return fail(QStringLiteral("%1 without its closing NUL (the PDU ends first)").arg(QLatin1String(field)));
    }
    // Skips count fixed octets without reading them, and fails when fewer remain.
    bool octets(const char* field, int count)
    {
        if (m_pdu.size() - m_pos < count)
            return fail(QStringLiteral("the PDU ends inside %1").arg(QLatin1String(field)));
        m_pos += count;
        return true;
    }
    // Reads the current octet without moving past it. Past the end it gives 0, and the octets()
    // call that follows reports the PDU ending.
    int byte() const { return m_pos < m_pdu.size() ? uchar(m_pdu[m_pos]) : 0; }
    // Optional parameters up to the end of the PDU.
    bool tlvs()
    {
        // Each optional parameter is a big-endian 2-octet tag and 2-octet length, then the value,
        // and the walk must land exactly on the PDU's end. Example: with 6 octets left, a
        // parameter of length 4 needs 8 and fails.
        while (m_pos < m_pdu.size()) {
            if (m_pdu.size() - m_pos < 4)
                return fail(QStringLiteral("an optional parameter cut short (%1 octets left)").arg(m_pdu.size() - m_pos));
            const auto* p = reinterpret_cast<const uchar*>(m_pdu.constData() + m_pos);
            const int tag = (p[0] << 8) | p[1];
            const int length = (p[2] << 8) | p[3];
            if (length > kMaxTlvSize)
                return fail(QStringLiteral("optional parameter 0x%1 of %2 octets (at most %3)")
                                .arg(tag, 4, 16, QLatin1Char('0')).arg(length).arg(kMaxTlvSize));
            if (m_pdu.size() - m_pos - 4 < length)
                return fail(QStringLiteral("optional parameter 0x%1 runs past the end of the PDU")
                                .arg(tag, 4, 16, QLatin1Char('0')));
            m_pos += 4 + length;
        }
        return true;
    }
    bool atEnd() const { return m_pos >= m_pdu.size(); }

private:
    // Stores text in the error when one was given and returns false, so callers can write return
    // fail(...).
    bool fail(const QString& text)
    {
        if (m_error)
            *m_error = text;
        return false;
    }
    const QByteArray& m_pdu;
    qsizetype m_pos;
    QString* m_error;
};

// Turns a message_state value from 0 to 8 into its name by position in the table; any other value
// gives UNKNOWN.
QString stateName(int messageState)
{
    static const char* names[] = {"SCHEDULED", "ENROUTE", "DELIVRD", "EXPIRED", "DELETED",
                                  "UNDELIV",   "ACCEPTD", "UNKNOWN", "REJECTD"};
    return messageState >= 0 && messageState <= 8 ? QString::fromLatin1(names[messageState]) : QStringLiteral("UNKNOWN");
}

}  // namespace

// Both statics are set up once, on first use. Taking the lock through this function therefore
// always means the noting allocator is already installed before any library call.
QMutex& libraryLock()
{
    static QMutex lock;
    static const bool allocatorSet = [] {
        static const smpp34_memory_functions functions = {notedMalloc, notedRealloc, notedFree};
        smpp34_set_memory_functions(&functions);
        return true;
    }();
    (void)allocatorSet;
    return lock;
}

// Four big-endian 32-bit words in order: length, command id, status, sequence. The caller
// guarantees 16 octets.
PduHeader readHeader(const char* data)
{
    auto u32 = [data](int at) {
        const auto* p = reinterpret_cast<const uchar*>(data + at);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    };
    return PduHeader{u32(0), u32(4), u32(8), u32(12)};
}

// Works from *pos rather than the front of the buffer, so a caller can take several PDUs and trim
// the buffer once. Only Took advances *pos, past the PDU; the buffer itself is never changed here.
Framing takePdu(QByteArray& buffer, qsizetype* pos, QByteArray* pdu, QString* error)
{
    if (buffer.size() - *pos < 4)
        return Framing::NeedMore;
    // Only the four octets of command_length are there for sure.
    const auto* p = reinterpret_cast<const uchar*>(buffer.constData() + *pos);
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // The length is judged before the body is awaited. A command_length shorter than a header, or
    // beyond kMaxPduSize, breaks the stream at once instead of waiting for data that may never
    // come.
    if (!lengthHolds(length)) {
        if (error)
            *error = QStringLiteral("a PDU with command_length %1 (%2..%3 allowed)").arg(length).arg(kHeaderSize).arg(kMaxPduSize);
        return Framing::Broken;
    }
    if (buffer.size() - *pos < qsizetype(length))
        return Framing::NeedMore;
    *pdu = buffer.mid(*pos, length);
    *pos += length;
    return Framing::Took;
}

bool checkPdu(const QByteArray& pdu, QString* error)
{
    // The PDU's size must equal its command_length exactly; slices cut by takePdu always do.
    if (pdu.size() < kHeaderSize || readHeader(pdu.constData()).length != quint32(pdu.size())) {
        if (error)
            *error = QStringLiteral("PDU length does not match its command_length");
        return false;
    }
    const PduHeader h = readHeader(pdu.constData());
    BodyReader r(pdu, error);
    // Puts the kind of PDU in front of the reader's reason, e.g. "malformed deliver_sm: the PDU
    // ends inside short_message".
    auto named = [&](bool ok) {
        if (!ok && error)
            *error = QStringLiteral("malformed %1: %2")
                         .arg(h.commandId == kSubmitSmResp ? QStringLiteral("submit_sm_resp")
                              : h.commandId == kDeliverSm  ? QStringLiteral("deliver_sm")
                                                           : QStringLiteral("bind answer"),
                              *error);
        return ok;
    };
    // A refusal's body is not read.
    if (h.status != 0 && (h.commandId == kSubmitSmResp || h.commandId == kBindTransceiverResp
                          || h.commandId == kBindTransmitterResp || h.commandId == kBindReceiverResp))
        return true;
    // Every other command id passes without its body being read.
    switch (h.commandId) {
    case kSubmitSmResp:
        // An accepted submit_sm_resp must carry at least its message_id; an empty body fails here.
        if (r.atEnd()) {
            if (error)
                *error = QStringLiteral("message_id missing");
            return named(false);
        }
        // message_id of up to 64 octets and its NUL, then optional parameters to the end.
        return named(r.cString("message_id", 65) && r.tlvs());
    case kBindTransceiverResp:
    case kBindTransmitterResp:
    case kBindReceiverResp:
        // system_id of up to 15 octets and its NUL.
        return named(r.cString("system_id", 16) && r.tlvs());
    case kDeliverSm: {
        // deliver_sm's fixed fields in order. Both time fields have size 1, so only an empty
        // string (a lone NUL) passes. The last four octets are registered_delivery,
        // replace_if_present_flag, data_coding and sm_default_msg_id.
        if (!(r.cString("service_type", 6) && r.octets("source_addr_ton/npi", 2) && r.cString("source_addr", 21)
              && r.octets("dest_addr_ton/npi", 2) && r.cString("destination_addr", 21)
              && r.octets("esm_class, protocol_id, priority_flag", 3) && r.cString("schedule_delivery_time", 1)
              && r.cString("validity_period", 1) && r.octets("registered_delivery .. sm_default_msg_id", 4)))
            return named(false);
        // sm_length is peeked before it is skipped; exactly that many octets of short_message must
        // follow.
        const int smLength = r.byte();
        return named(r.octets("sm_length", 1) && r.octets("short_message", smLength) && r.tlvs());
    }
    default:
        return true;
    }
}

// The comparisons are exact and case-sensitive; parseReceiptText upper-cases the state first. Any
// other word gives 3.
int reportStatusOfState(const QString& state)
{
    if (state == QLatin1String("DELIVRD"))
        return 1;
    if (state == QLatin1String("ENROUTE") || state == QLatin1String("SCHEDULED"))
        return 2;
    if (state == QLatin1String("EXPIRED"))
        return 4;
    if (state == QLatin1String("ACCEPTD"))
        return 5;
    if (state == QLatin1String("UNKNOWN"))
        return 6;
    return 3;  // UNDELIV, REJECTD, DELETED, and a word of no state
}

// Only the first word of the library's text is kept. A word not starting with ESME_ falls back to
// bare, unpadded hex.
QString statusText(quint32 status)
{
    char buf[256] = {};
    {
        QMutexLocker lock(&libraryLock());
        str_command_status(status, buf);
    }
    QString name = QString::fromLatin1(buf).section(QLatin1Char(' '), 0, 0).trimmed();
    if (!name.startsWith(QLatin1String("ESME_")))
        return QStringLiteral("0x%1").arg(status, 0, 16);
    return QStringLiteral("%1 (0x%2)").arg(name).arg(status, 0, 16);
}

// SMPP's relative time form, YYMMDDhhmmsstnnR. Case 1, "000000010000000R", is 1 hour. Any other
// value, including 6, gives an empty field, which leaves validity to the centre.
QByteArray relativeValidity(int validity)
{
    switch (validity) {
    case 1: return QByteArrayLiteral("000000010000000R");
    case 2: return QByteArrayLiteral("000000060000000R");
    case 3: return QByteArrayLiteral("000001000000000R");
    case 4: return QByteArrayLiteral("000003000000000R");
    case 5: return QByteArrayLiteral("000007000000000R");
    default: return QByteArray();
    }
}

// smsPartsToSend cuts the text and says whether it needs UCS-2, and every part gets the same
// coding and flags. Parts get a header only when concatenation is on and there is more than one.
// The header carries only the low octet of the reference. Example: reference 300 in 3 parts,
// second part: 05 00 03 2C 03 02.
QList<SubmitPart> submitParts(const QString& text, const SendSettings& settings, int reference)
{
    bool ucs2 = false;
    const QStringList texts = smsPartsToSend(text, settings.concatenated, &ucs2);
    QList<SubmitPart> parts;
    parts.reserve(texts.size());
    const bool header = settings.concatenated && texts.size() > 1;
    for (int i = 0; i < texts.size(); ++i) {
        SubmitPart part;
        part.dataCoding = quint8((ucs2 ? 0x08 : 0x00) | (settings.flash ? 0x10 : 0x00));
        part.registeredDelivery = settings.deliveryReport ? 1 : 0;
        part.validity = relativeValidity(settings.validity);
        if (header) {
            part.esmClass = 0x40;
            const char udh[] = {0x05, 0x00, 0x03, char(reference & 0xFF), char(texts.size()), char(i + 1)};
            part.shortMessage.append(udh, sizeof(udh));
        }
        if (ucs2) {
            part.shortMessage.append(ucs2Bytes(texts[i]));
        } else {
            std::vector<int> septets;
            // Each septet is written as one octet, unpacked, to match data_coding 0.
            gsm::encode(texts[i], &septets, 0x3F);
            for (int s : septets)
                part.shortMessage.append(char(s));
        }
        parts.append(part);
    }
    return parts;
}

// A PDU that is only its header; the length is always 16, and each word is written big-endian.
QByteArray packHeaderOnly(quint32 commandId, quint32 status, quint32 sequence)
{
    QByteArray out(kHeaderSize, Qt::Uninitialized);
    const quint32 v[4] = {quint32(kHeaderSize), commandId, status, sequence};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = char((v[i] >> (24 - 8 * b)) & 0xFF);
    return out;
}

// Fills a bind_transceiver_t for all three binds and casts it for the other two. The password is
// cut to its field's size less one. The Latin-1 copy is zeroed after use, and the struct's copy
// after packing.
QByteArray packBind(quint32 commandId, quint32 sequence, const SmppParams& params, const QString& password)
{
    // The three binds share one field layout.
    bind_transceiver_t b;
    std::memset(&b, 0, sizeof(b));
    b.command_id = commandId;
    b.sequence_number = sequence;
    copyField(b.system_id, params.systemId.toLatin1());
    QByteArray secret = password.toLatin1();
    copyField(b.password, secret);
    secret.fill('\0');
    copyField(b.system_type, params.systemType.toLatin1());
    b.interface_version = SMPP_VERSION;
    QByteArray out;
    if (commandId == kBindTransmitter)
        out = pack(commandId, reinterpret_cast<bind_transmitter_t*>(&b));
    else if (commandId == kBindReceiver)
        out = pack(commandId, reinterpret_cast<bind_receiver_t*>(&b));
    else
        out = pack(commandId, &b);
    std::memset(b.password, 0, sizeof(b.password));
    return out;
}

namespace {
void putU32(QByteArray& out, quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// A C-octet string of a field of `size` octets: at most size - 1 octets, up to
// the first NUL, then a NUL.
void putCString(QByteArray& out, const QByteArray& value, size_t size)
{
    // Stops at an embedded NUL or at size - 1 octets. Example: a 25-character source in a 21-octet
    // field writes 20 octets, then the NUL.
    const size_t n = strnlen(value.constData(), qMin(size_t(value.size()), size - 1));
    out.append(value.constData(), qsizetype(n));
    out.append('\0');
}
}  // namespace

// Written here, field by field in submit_sm's order, octet for octet what
// libsmpp34 packs from the same fields (a test holds the two side by side):
// its packer copies each string through snprintf, which cost a sizeable part
// of a message's time on the line.
QByteArray packSubmit(quint32 sequence, const SmppParams& params, const QString& number, const SubmitPart& part)
{
    // What libsmpp34 refuses to pack is refused here too: a type of number or
    // numbering plan SMPP 3.4 does not define, a message longer than its field.
    static constexpr quint32 kKnownPlans = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 8)
                                           | (1u << 9) | (1u << 10) | (1u << 14) | (1u << 18);
    // TON must be 0..6, and NPI one of 0, 1, 3, 4, 6, 8, 9, 10, 14 or 18 (the bits of
    // kKnownPlans). Example: npi 5 finds bit 5 clear. The message must be shorter than the
    // struct's field, which also keeps it within sm_length's single octet. A refusal is an empty
    // array.
    if (params.ton < 0 || params.ton > 6 || params.npi < 0 || params.npi > 18 || !(kKnownPlans & (1u << params.npi))
        || part.shortMessage.size() >= qsizetype(sizeof(submit_sm_t::short_message)))
        return QByteArray();
    // A leading plus marks the number as international and is removed; every other number goes
    // with TON unknown. NPI is always E.164.
    QString dest = number.trimmed();
    quint8 destTon = TON_Unknown;
    if (dest.startsWith(QLatin1Char('+'))) {
        destTon = TON_International;
        dest.remove(0, 1);
    }
    const qsizetype smLength = part.shortMessage.size();
    QByteArray out;
    out.reserve(kHeaderSize + 80 + smLength);
    // Placeholder for command_length, written once the size is known.
    putU32(out, 0);  // the length, below
    putU32(out, SUBMIT_SM);
    putU32(out, 0);
    putU32(out, sequence);
    out.append('\0');  // service_type
    out.append(char(quint8(params.ton)));
    out.append(char(quint8(params.npi)));
    putCString(out, params.source.toLatin1(), sizeof(submit_sm_t::source_addr));
    out.append(char(destTon));
    out.append(char(NPI_ISDN_E163_E164));
    putCString(out, dest.toLatin1(), sizeof(submit_sm_t::destination_addr));
    out.append(char(part.esmClass));
    out.append('\0');  // protocol_id
    out.append('\0');  // priority_flag
    out.append('\0');  // schedule_delivery_time
    // An empty validity writes a lone NUL, leaving the period to the centre.
    putCString(out, part.validity, sizeof(submit_sm_t::validity_period));
    out.append(char(part.registeredDelivery));
    out.append('\0');  // replace_if_present_flag
    out.append(char(part.dataCoding));
    out.append('\0');  // sm_default_msg_id
    out.append(char(quint8(smLength)));
    out.append(part.shortMessage.constData(), smLength);
    // Patches the real length into the first four octets, big-endian.
    const quint32 length = quint32(out.size());
    for (int b = 0; b < 4; ++b)
        out[b] = char(length >> (24 - 8 * b));
    return out;
}

QByteArray packDeliverResp(quint32 sequence, quint32 status)
{
    deliver_sm_resp_t r;
    std::memset(&r, 0, sizeof(r));
    r.command_id = DELIVER_SM_RESP;
    r.command_status = status;
    r.sequence_number = sequence;
    return pack(DELIVER_SM_RESP, &r);
}

// pdu must be at least a header long, as takePdu's slices are. A refusal returns true with
// systemId cleared, and the caller tells it apart by the header's status. On success only
// system_id is kept, and the optional parameters are freed under the lock.
bool unpackBindResp(const QByteArray& pdu, QString* systemId, QString* error)
{
    const PduHeader h = readHeader(pdu.constData());
    // A refusal (with a body or without) carries nothing the engine needs.
    if (h.status != 0) {
        systemId->clear();
        return true;
    }
    bind_transceiver_resp_t r;
    if (!unpack(h.commandId, &r, pdu, error))
        return false;
    *systemId = cString(r.system_id, sizeof(r.system_id));
    QMutexLocker lock(&libraryLock());
    destroy_tlv(r.tlv);
    return true;
}

bool unpackSubmitResp(const QByteArray& pdu, QString* messageId, QString* error)
{
    const PduHeader h = readHeader(pdu.constData());
    // A refusal carries no id the engine needs, whatever its body.
    if (h.status != 0) {
        messageId->clear();
        return true;
    }
    // The usual answer, the id and its NUL and nothing more, is read here;
    // anything else goes through libsmpp34, which says what is wrong with it.
    if (pdu.size() > kHeaderSize && pdu.size() == qsizetype(readHeader(pdu.constData()).length)) {
        const char* id = pdu.constData() + kHeaderSize;
        const qsizetype body = pdu.size() - kHeaderSize;
        const size_t n = strnlen(id, size_t(body));
        if (qsizetype(n) == body - 1 && n < sizeof(submit_sm_resp_t::message_id)) {
            *messageId = QString::fromLatin1(id, qsizetype(n));
            return true;
        }
    }
    submit_sm_resp_t r;
    if (!unpack(SUBMIT_SM_RESP, &r, pdu, error))
        return false;
    *messageId = cString(r.message_id, sizeof(r.message_id));
    return true;
}

// id: and stat: are required and must start the text or follow whitespace; case is ignored. The
// done date is optional: ten digits are read as yyMMddHHmm and twelve as yyMMddHHmmss, both with
// 20 before them. An invalid time leaves report.time unset.
bool parseReceiptText(const QString& text, SmppReceipt* out)
{
    static const QRegularExpression id(QStringLiteral("(?:^|\\s)id:(\\S+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression stat(QStringLiteral("(?:^|\\s)stat:(\\S+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression done(QStringLiteral("done date:(\\d{10}(?:\\d{2})?)"), QRegularExpression::CaseInsensitiveOption);
    const auto idMatch = id.match(text);
    const auto statMatch = stat.match(text);
    if (!idMatch.hasMatch() || !statMatch.hasMatch())
        return false;
    out->messageId = idMatch.captured(1);
    // Upper-cased so reportStatusOfState's exact comparisons also match a lower-case state.
    out->state = statMatch.captured(1).toUpper();
    out->report.status = reportStatusOfState(out->state);
    if (const auto d = done.match(text); d.hasMatch()) {
        const QString v = d.captured(1);
        const QDateTime t = QDateTime::fromString(QStringLiteral("20") + v, v.size() == 12 ? QStringLiteral("yyyyMMddHHmmss")
                                                                                            : QStringLiteral("yyyyMMddHHmm"));
        if (t.isValid())
            out->report.time = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return true;
}

bool unpackDeliver(const QByteArray& pdu, Delivered* out, QString* error, bool* fieldsHold)
{
    // fieldsHold stays false unless unpack succeeds, so a false return with it still false means
    // the PDU itself was broken.
    if (fieldsHold)
        *fieldsHold = false;
    deliver_sm_t d;
    if (!unpack(DELIVER_SM, &d, pdu, error))
        return false;
    if (fieldsHold)
        *fieldsHold = true;
    *out = Delivered();
    QByteArray sm(reinterpret_cast<const char*>(d.short_message), d.sm_length);
    QString receiptId;
    int messageState = -1;
    int sarRef = -1, sarTotal = -1, sarSeq = -1;
    {
        // The needed optional parameter values are copied out under the lock, before destroy_tlv
        // frees the list.
        QMutexLocker lock(&libraryLock());
        for (tlv_t* t = d.tlv; t; t = t->next) {
            switch (t->tag) {
            case TLVID_receipted_message_id:
                // Read up to its NUL, at most 65 octets and never beyond the parameter's length.
                receiptId = QString::fromLatin1(reinterpret_cast<const char*>(t->value.octet),
                                                int(strnlen(reinterpret_cast<const char*>(t->value.octet), qMin<size_t>(t->length, 65))));
                break;
            case TLVID_message_state: messageState = t->value.val08; break;
            case TLVID_sar_msg_ref_num: sarRef = t->value.val16; break;
            case TLVID_sar_total_segments: sarTotal = t->value.val08; break;
            case TLVID_sar_segment_seqnum: sarSeq = t->value.val08; break;
            case TLVID_message_payload:
                // message_payload stands in for the text only when short_message was empty, capped
                // at MAX_TLV_SIZE.
                if (sm.isEmpty())
                    sm = QByteArray(reinterpret_cast<const char*>(t->value.octet), qMin<int>(t->length, MAX_TLV_SIZE));
                break;
            default: break;
            }
        }
        destroy_tlv(d.tlv);
    }
    const QString source = cString(d.source_addr, sizeof(d.source_addr));

    // The receipt text is read first; then receipted_message_id overrides its id, and
    // message_state overrides its state and status. With neither a text id nor that parameter the
    // receipt is refused, though fieldsHold is true. With no state at all it becomes UNKNOWN,
    // status 6.
    if (d.esm_class & SMPP34_DELIVERY_RECEIPT) {
        out->isReceipt = true;
        SmppReceipt& r = out->receipt;
        if (!parseReceiptText(QString::fromLatin1(sm), &r) && receiptId.isEmpty()) {
            if (error)
                *error = QStringLiteral("delivery receipt without a message id");
            return false;
        }
        if (!receiptId.isEmpty())
            r.messageId = receiptId;
        if (messageState >= 0) {
            r.state = stateName(messageState);
            r.report.status = reportStatusOfState(r.state);
        }
        if (r.state.isEmpty()) {
            r.state = QStringLiteral("UNKNOWN");
            r.report.status = reportStatusOfState(r.state);
        }
        r.report.number = source;
        return true;
    }

    StoredMessage& m = out->message;
    m.status = 1;
    m.number = source;
    // The first octet is the header length, followed by elements of IEI, length and value. A
    // concatenation element (0x00 with an 8-bit reference, 0x08 with a 16-bit one) gives
    // "ref,seq,total". Example: 05 00 03 2C 03 02 gives "44,2,3". An element running past the
    // header ends the walk, and the header is stripped before decoding.
    if ((d.esm_class & SMPP34_UDHI_IND) && !sm.isEmpty()) {
        const int udhl = uchar(sm[0]);
        if (1 + udhl > sm.size()) {
            if (error)
                *error = QStringLiteral("user data header longer than the message");
            return false;
        }
        for (int i = 1; i + 1 < 1 + udhl;) {
            const int iei = uchar(sm[i]);
            const int len = uchar(sm[i + 1]);
            if (i + 2 + len > 1 + udhl)
                break;
            const auto* v = reinterpret_cast<const uchar*>(sm.constData() + i + 2);
            if (iei == 0x00 && len == 3)
                m.concatInfo = QStringLiteral("%1,%2,%3").arg(v[0]).arg(v[2]).arg(v[1]);
            else if (iei == 0x08 && len == 4)
                m.concatInfo = QStringLiteral("%1,%2,%3").arg((v[0] << 8) | v[1]).arg(v[3]).arg(v[2]);
            i += 2 + len;
        }
        sm = sm.mid(1 + udhl);
    } else if (sarRef >= 0 && sarTotal > 0 && sarSeq > 0) {
        m.concatInfo = QStringLiteral("%1,%2,%3").arg(sarRef).arg(sarSeq).arg(sarTotal);
    }
    m.text = decodeText(sm, d.data_coding, &m.coding);
    return true;
}

}  // namespace varkul::engine::smpp
