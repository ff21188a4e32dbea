// SMPP 3.4 PDUs as the SMPP engine writes and reads them. libsmpp34 packs
// and unpacks the fields; this file adds what a PDU carries for us: texts
// coded and cut into parts as the modem path cuts them (SmsCoding.h), the
// validity and flash fields, and the reading of delivery receipts and
// received messages. No socket here.
#pragma once

#include "ModemEngine.h"
#include "SmppParams.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace varkul::engine::smpp {

// Command ids and statuses the engine handles (the values of smpp34.h).
enum : quint32 {
    kGenericNack = 0x80000000u,
    kBindReceiver = 0x00000001u,
    kBindReceiverResp = 0x80000001u,
    kBindTransmitter = 0x00000002u,
    kBindTransmitterResp = 0x80000002u,
    kSubmitSm = 0x00000004u,
    kSubmitSmResp = 0x80000004u,
    kDeliverSm = 0x00000005u,
    kDeliverSmResp = 0x80000005u,
    kUnbind = 0x00000006u,
    kUnbindResp = 0x80000006u,
    kBindTransceiver = 0x00000009u,
    kBindTransceiverResp = 0x80000009u,
    kEnquireLink = 0x00000015u,
    kEnquireLinkResp = 0x80000015u,
};
enum : quint32 {
    kStatusOk = 0x00,
    kStatusInvalidCommandLength = 0x02,
    kStatusInvalidCommandId = 0x03,
    kStatusInvalidBindStatus = 0x04,
    kStatusSystemError = 0x08,
    kStatusInvalidPassword = 0x0E,
    kStatusInvalidSystemId = 0x0F,
    kStatusQueueFull = 0x14,       // ESME_RMSGQFUL
    kStatusPermanentAppError = 0x65,  // ESME_RX_P_APPN: the client cannot use what it was given
    kStatusTemporaryAppError = 0x64,  // ESME_RX_T_APPN: the client cannot take it now; offer it again later
    kStatusBindFailed = 0x0D,         // ESME_RBINDFAIL
    kStatusThrottled = 0x58,       // ESME_RTHROTTLED
};

inline constexpr int kHeaderSize = 16;
// The largest PDU the engine takes; a longer command_length ends the connection.
inline constexpr quint32 kMaxPduSize = 64 * 1024;

// libsmpp34 keeps its error text in globals: every call into it holds this lock.
QMutex& libraryLock();

struct PduHeader {
    quint32 length = 0;
    quint32 commandId = 0;
    quint32 status = 0;
    quint32 sequence = 0;
};
// The header at data (at least kHeaderSize octets).
PduHeader readHeader(const char* data);
// Whether a command_length can frame a PDU: kHeaderSize..kMaxPduSize.
inline bool lengthHolds(quint32 length) { return length >= quint32(kHeaderSize) && length <= kMaxPduSize; }
// The longest optional parameter value the engine reads (libsmpp34's limit).
inline constexpr int kMaxTlvSize = 1024;

// Takes the next whole PDU from the front of buffer (what came from the
// socket). NeedMore: not all of it has come; Broken: a command_length that
// cannot frame a PDU (error says so; the connection cannot go on).
enum class Framing { NeedMore, Took, Broken };
Framing takePdu(QByteArray& buffer, qsizetype* pos, QByteArray* pdu, QString* error);

// Whether the body of a PDU the engine reads (a bind answer, submit_sm_resp,
// deliver_sm) holds together: every C-Octet string ends within its largest
// size, short_message within the PDU, every optional parameter within the PDU
// and no longer than kMaxTlvSize. False with the field that does not hold named
// in error. Every PDU is checked so before libsmpp34 reads it.
bool checkPdu(const QByteArray& pdu, QString* error);

// "ESME_RTHROTTLED (0x58)", "0x401" for a status without a name.
QString statusText(quint32 status);
// Whether a submit's answer with status asks to slow down and try again later.
inline bool isThrottling(quint32 status) { return status == kStatusThrottled || status == kStatusQueueFull; }

// One submit_sm's worth of a text.
struct SubmitPart {
    quint8 dataCoding = 0;          // 0 GSM septets unpacked, 8 UCS2; class 0 (flash): 0x10 / 0x18
    quint8 esmClass = 0;            // 0x40 when shortMessage starts with a user data header
    quint8 registeredDelivery = 0;  // 1 when a delivery receipt is asked
    QByteArray validity;            // relative validity period, empty for the centre's longest
    QByteArray shortMessage;
};

// The parts a text goes out in, counted as the modem path counts them
// (smsPartsToSend): concatenated parts carry a header with reference.
// A text that needs more parts than kMaxSmsParts gives none.
QList<SubmitPart> submitParts(const QString& text, const SendSettings& settings, int reference);
// The validity of SendSettings (1 hour .. 1 week, 6 maximum) in SMPP's relative form.
QByteArray relativeValidity(int validity);

// Packing. The password is only ever handed to libsmpp34, never kept in a text.
QByteArray packHeaderOnly(quint32 commandId, quint32 status, quint32 sequence);
QByteArray packBind(quint32 commandId, quint32 sequence, const SmppParams& params, const QString& password);
QByteArray packSubmit(quint32 sequence, const SmppParams& params, const QString& number, const SubmitPart& part);
QByteArray packDeliverResp(quint32 sequence, quint32 status);

// Unpacking: false and a reason when the fields do not hold.
bool unpackBindResp(const QByteArray& pdu, QString* systemId, QString* error);
bool unpackSubmitResp(const QByteArray& pdu, QString* messageId, QString* error);

// A delivery receipt: the state of a message the centre took earlier.
struct SmppReceipt {
    QString messageId;    // as the submit's answer gave it
    QString state;        // DELIVRD, ENROUTE, EXPIRED, DELETED, UNDELIV, ACCEPTD, UNKNOWN, REJECTD
    DeliveryReport report;  // number, time, status (reportStatusOfState), state
};
// A receipt's state (SMPP 3.4 message_state names) as a delivery report's
// status: DELIVRD 1; ENROUTE (and SCHEDULED) 2 the network is still trying;
// UNDELIV, REJECTD, DELETED 3; EXPIRED 4; ACCEPTD 5; UNKNOWN 6 (both final).
int reportStatusOfState(const QString& state);

// What a deliver_sm brings: a receipt or a received message (one part).
struct Delivered {
    bool isReceipt = false;
    SmppReceipt receipt;
    StoredMessage message;
};
// False with a reason when it cannot be used; fieldsHold then says whether the
// PDU itself was sound (only its content unusable: a receipt without a message
// id, a user data header longer than the message) or broken.
bool unpackDeliver(const QByteArray& pdu, Delivered* out, QString* error, bool* fieldsHold = nullptr);

// The receipt text "id:... sub:... dlvrd:... submit date:... done date:... stat:... err:...".
bool parseReceiptText(const QString& text, SmppReceipt* out);

}  // namespace varkul::engine::smpp
