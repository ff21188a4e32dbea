// The SMPP engine's pure parts: the connection parameter, the password's
// sources, texts cut into submit_sm parts as the modem path cuts them, and the
// reading of receipts and malformed PDUs.
#include "SmsCoding.h"
#include "smpp/SmppParams.h"
#include "smpp/SmppPdu.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <smpp34.h>
#include <smpp34_structs.h>
#include <smpp34_params.h>
}

using namespace varkul::engine;
using namespace varkul::engine::smpp;

namespace {
const QString kFa = QStringLiteral("س");
}

TEST(SmppParameter, ReadsEveryOption)
{
    SmppParams p;
    QString error;
    ASSERT_TRUE(parseSmppParameter(
        "smpps://acme@sms.example.org:2776?window=50&system_type=VMA&source=Varkul&tps=120", &p, &error)) << qPrintable(error);
    EXPECT_TRUE(p.tls);
    EXPECT_EQ(p.systemId, "acme");
    EXPECT_EQ(p.host, "sms.example.org");
    EXPECT_EQ(p.port, 2776);
    EXPECT_EQ(p.window, 50);
    EXPECT_EQ(p.systemType, "VMA");
    EXPECT_EQ(p.source, "Varkul");
    EXPECT_EQ(p.ton, 5);  // a name is alphanumeric
    EXPECT_EQ(p.npi, 0);
    EXPECT_EQ(p.tps, 120);

    ASSERT_TRUE(parseSmppParameter("smpp://acme@10.0.0.5:2775?source=%2B989121234567", &p, &error));
    EXPECT_FALSE(p.tls);
    EXPECT_EQ(p.window, 10);
    EXPECT_EQ(p.source, "989121234567");
    EXPECT_EQ(p.ton, 1);
    EXPECT_EQ(p.npi, 1);
    ASSERT_TRUE(parseSmppParameter("smpp://acme@[::1]:2775?source=3000&ton=3&npi=9", &p, &error));
    EXPECT_EQ(p.host, "::1");
    EXPECT_EQ(p.ton, 3);
    EXPECT_EQ(p.npi, 9);
    // The canonical text reads back to the same connection.
    SmppParams again;
    ASSERT_TRUE(parseSmppParameter(p.text(), &again, &error)) << qPrintable(p.text());
    EXPECT_EQ(again.text(), p.text());
}

TEST(SmppParameter, RefusesMalformedWithAReason)
{
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"COM4, 9600", "smpp://"},
        {"smpp://sms.example.org:2775", "SYSTEM_ID@"},
        {"smpp://@sms.example.org:2775", "system id"},
        {"smpp://acme:secret@sms.example.org:2775", "password"},
        {"smpp://acme@sms.example.org:2775?password=secret", "password"},
        {"smpp://acme@sms.example.org", "HOST:PORT"},
        {"smpp://acme@sms.example.org:0", "port"},
        {"smpp://acme@sms.example.org:70000", "port"},
        {"smpp://acme@sms.example.org:2775?window=0", "window"},
        {"smpp://acme@sms.example.org:2775?window=many", "window"},
        {"smpp://acme@sms.example.org:2775?ton=9", "ton"},
        {"smpp://acme@sms.example.org:2775?tps=-1", "tps"},
        {"smpp://acme@sms.example.org:2775?speed=9", "unknown SMPP option"},
        {"smpp://acme@sms.example.org:2775?ca=/etc/gw.pem", "smpps://"},
        {"smpps://acme@sms.example.org:2775?ca=", "PEM"},
        {"smpp://a-system-id-too-long@sms.example.org:2775", "15"},
        {"smpp://acme@sms.example.org:2775?source=a-sender-name-too-long", "20"},
    };
    for (const Case& c : cases) {
        SmppParams p;
        QString error;
        EXPECT_FALSE(parseSmppParameter(QString::fromUtf8(c.text), &p, &error)) << c.text;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.text << " -> " << qPrintable(error);
        EXPECT_FALSE(error.contains(QLatin1String("secret"))) << c.text;
    }
}

TEST(SmppParameter, PasswordFromFileOrEnvironment)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("fromfile\r\nsecond line\n");
    f.close();
    qputenv("VARKUL_SMPP_PASSWORD", "fromenv");
    QString error;
    EXPECT_EQ(smppPassword(file, &error), "fromfile");
    EXPECT_EQ(smppPassword(QString(), &error), "fromenv");
    EXPECT_TRUE(smppPassword(dir.filePath("missing"), &error).isNull());
    EXPECT_TRUE(error.contains("cannot read"));
    qputenv("VARKUL_SMPP_PASSWORD", "ninechars");
    EXPECT_TRUE(smppPassword(QString(), &error).isNull());
    EXPECT_TRUE(error.contains("at most 8"));
    EXPECT_FALSE(error.contains("ninechars"));
    qunsetenv("VARKUL_SMPP_PASSWORD");
}

// The parts of a text are the modem path's parts: same count, same cut.
TEST(SmppParts, SameCountAndCutAsTheModemPath)
{
    const QString texts[] = {QString(), "a", QString("a").repeated(160), QString("a").repeated(161),
                             QString("€").repeated(80), QString("a").repeated(159) + "[",
                             kFa.repeated(70), kFa.repeated(71), kFa.repeated(135), QString("a").repeated(69) + kFa,
                             QString("x").repeated(1000)};
    for (bool concatenated : {true, false}) {
        for (const QString& text : texts) {
            SendSettings s;
            s.concatenated = concatenated;
            const QList<SubmitPart> parts = submitParts(text, s, 7);
            bool ucs2 = false;
            const QStringList cut = smsPartsToSend(text, concatenated, &ucs2);
            ASSERT_EQ(parts.size(), cut.size()) << text.size();
            const CodingInfo info = smsCodingInfo(text, concatenated);
            EXPECT_EQ(parts.size(), qMax(1, info.count)) << text.size();
            for (int i = 0; i < parts.size(); ++i) {
                const SubmitPart& p = parts[i];
                EXPECT_EQ(p.dataCoding, ucs2 ? 8 : 0);
                QByteArray body = p.shortMessage;
                if (concatenated && parts.size() > 1) {
                    EXPECT_EQ(p.esmClass, 0x40);
                    EXPECT_EQ(body.left(6), QByteArray("\x05\x00\x03\x07", 4) + char(parts.size()) + char(i + 1));
                    body = body.mid(6);
                } else {
                    EXPECT_EQ(p.esmClass, 0);
                }
                // One octet a septet (GSM, unpacked) or two a character (UCS2).
                EXPECT_LE(body.size(), 140 + (ucs2 ? 0 : 20));
                if (ucs2) {
                    EXPECT_EQ(body.size(), cut[i].size() * 2);
                }
            }
        }
    }
    // More parts than one octet numbers: nothing goes out.
    EXPECT_TRUE(submitParts(QString("a").repeated(153 * 255 + 1), SendSettings(), 1).isEmpty());
}

TEST(SmppParts, FlashValidityAndReport)
{
    SendSettings s;
    s.flash = true;
    s.deliveryReport = true;
    s.validity = 3;
    SubmitPart p = submitParts("hello", s, 1).value(0);
    EXPECT_EQ(p.dataCoding, 0x10);
    EXPECT_EQ(p.registeredDelivery, 1);
    EXPECT_EQ(p.validity, "000001000000000R");
    EXPECT_EQ(p.shortMessage, "hello");
    p = submitParts(kFa, s, 1).value(0);
    EXPECT_EQ(p.dataCoding, 0x18);
    EXPECT_EQ(p.shortMessage, QByteArray("\x06\x33", 2));
    const char* expected[] = {"", "000000010000000R", "000000060000000R", "000001000000000R",
                              "000003000000000R", "000007000000000R", ""};
    for (int v = 1; v <= 6; ++v)
        EXPECT_EQ(relativeValidity(v), QByteArray(expected[v])) << v;
    // The GSM extension characters go as escape plus septet, '@' as septet 0.
    s = SendSettings();
    EXPECT_EQ(submitParts("@{€", s, 1).value(0).shortMessage, QByteArray("\x00\x1b\x28\x1b\x65", 5));
}

TEST(SmppReceipt, TextForm)
{
    struct Case {
        const char* text;
        const char* id;
        const char* state;
        int status;
        const char* time;
    } cases[] = {
        {"id:0123456789 sub:001 dlvrd:001 submit date:2612171200 done date:2612171215 stat:DELIVRD err:000 text:Hi",
         "0123456789", "DELIVRD", 1, "2026-12-17 12:15:00"},
        {"id:AB12 sub:001 dlvrd:000 submit date:261217120000 done date:261217121530 stat:UNDELIV err:069",
         "AB12", "UNDELIV", 3, "2026-12-17 12:15:30"},
        {"id:7 stat:enroute", "7", "ENROUTE", 2, ""},
        {"id:9 sub:001 dlvrd:000 done date:2612171215 stat:EXPIRED", "9", "EXPIRED", 4, "2026-12-17 12:15:00"},
        {"id:10 stat:REJECTD", "10", "REJECTD", 3, ""},
        {"id:11 stat:DELETED", "11", "DELETED", 3, ""},
        {"id:12 stat:ACCEPTD", "12", "ACCEPTD", 5, ""},
        {"id:13 stat:UNKNOWN", "13", "UNKNOWN", 6, ""},
    };
    for (const Case& c : cases) {
        SmppReceipt r;
        ASSERT_TRUE(parseReceiptText(QString::fromLatin1(c.text), &r)) << c.text;
        EXPECT_EQ(r.messageId, c.id);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.report.status, c.status);
        EXPECT_EQ(r.report.time, c.time);
    }
    SmppReceipt r;
    EXPECT_FALSE(parseReceiptText("hello there", &r));
    EXPECT_FALSE(parseReceiptText("id:5 sub:001", &r));
}

// A deliver_sm whose fields run past its end, or whose strings never end, is refused.
TEST(SmppPdus, MalformedDeliverRefused)
{
    auto pdu = [](const QByteArray& body) {
        QByteArray p = packHeaderOnly(kDeliverSm, 0, 1) + body;
        const quint32 n = quint32(p.size());
        p[0] = char(n >> 24);
        p[1] = char(n >> 16);
        p[2] = char(n >> 8);
        p[3] = char(n);
        return p;
    };
    const QByteArray cases[] = {
        QByteArray(),                                   // no body at all
        QByteArray("abcdefgh"),                         // service_type without its end
        QByteArray(60, 'x'),                            // strings longer than their fields
        QByteArray("\0\1\1" "123\0" "\1\1" "456\0" "\0\0\0\0\0\0\0\0\0" "\x20" "abc", 26),  // sm_length past the end
        QByteArray("\0\1\1" "123\0" "\1\1" "456\0" "\x40\0\0\0\0\0\0\0\0" "\x02" "\x09\x00", 25),  // header longer than text
    };
    int i = 0;
    for (const QByteArray& body : cases) {
        Delivered d;
        QString error;
        bool fieldsHold = true;
        EXPECT_FALSE(unpackDeliver(pdu(body), &d, &error, &fieldsHold)) << i;
        EXPECT_FALSE(error.isEmpty()) << i;
        EXPECT_EQ(fieldsHold, i == 4) << i;  // only the last one is sound, its header too long
        ++i;
    }
    EXPECT_TRUE(lengthHolds(16));
    EXPECT_FALSE(lengthHolds(15));
    EXPECT_FALSE(lengthHolds(kMaxPduSize + 1));
}

// Every cut and many changed octets of sound deliver_sm PDUs (a receipt with
// TLVs, a part with a header): each reading ends with an answer, never a crash.
TEST(SmppPdus, CutAndChangedDeliverNeverCrash)
{
    auto withLength = [](QByteArray p) {
        const quint32 n = quint32(p.size());
        p[0] = char(n >> 24);
        p[1] = char(n >> 16);
        p[2] = char(n >> 8);
        p[3] = char(n);
        return p;
    };
    const QByteArray head = packHeaderOnly(kDeliverSm, 0, 9);
    const QByteArray addresses("\0\1\1" "989121234567\0" "\0\0" "3000\0", 23);
    const QByteArray receipt = withLength(head + addresses + QByteArray("\x04\0\0\0\0\0\0\0\0" "\0", 10)
                                          + QByteArray("\x00\x1e\x00\x05" "AB12\0" "\x04\x27\x00\x01\x02", 14));
    const QByteArray part = withLength(head + addresses + QByteArray("\x40\0\0\0\0\0\0\x08\0" "\x0a", 10)
                                       + QByteArray("\x05\x00\x03\x07\x02\x01\x06\x33\x06\x44", 10));
    Delivered d;
    QString error;
    ASSERT_TRUE(unpackDeliver(receipt, &d, &error)) << qPrintable(error);
    EXPECT_TRUE(d.isReceipt);
    EXPECT_EQ(d.receipt.messageId, "AB12");
    EXPECT_EQ(d.receipt.report.status, 1);
    ASSERT_TRUE(unpackDeliver(part, &d, &error)) << qPrintable(error);
    EXPECT_EQ(d.message.text, QStringLiteral("سل"));
    EXPECT_EQ(d.message.concatInfo, "7,1,2");

    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const QByteArray& sound : {receipt, part}) {
        for (int len = 16; len < sound.size(); ++len)
            unpackDeliver(withLength(sound.left(len)), &d, &error);
        for (int i = 0; i < 3000; ++i) {
            QByteArray changed = sound;
            for (int k = 0; k < 3; ++k)
                changed[16 + int(next() % quint32(changed.size() - 16))] = char(next() >> 16);
            unpackDeliver(changed, &d, &error);
        }
    }
}

// The reader as the client runs it: PDUs framed out of what the socket gave,
// each read by the decoder for its command. Streams of sound PDUs of every
// kind the client reads, then cut, with octets changed, and with lengths
// changed: framing and decoding never crash, never read outside the PDU
// (this test also runs under the sanitizers), and what checkPdu() refuses no
// decoder takes.
// submit_sm is written by hand on the hot path and submit_sm_resp's usual form
// read by hand: octet for octet what libsmpp34 packs, and the same id it reads.
TEST(SmppPdus, SubmitAndItsAnswerAsLibsmpp34HasThem)
{
    struct Case {
        QByteArray source;
        const char* number;
        quint8 ton, npi, esmClass, dataCoding, registeredDelivery;
        QByteArray validity, shortMessage;
    };
    const QByteArray udh("\x05\x00\x03\x2a\x02\x01", 6);
    const QList<Case> cases = {
        {"3000", "09121234567", 0, 1, 0, 0, 0, {}, "hello"},
        {"Varkul", "+989121234567", 5, 0, 0x40, 8, 1, "000001000000000R", udh + QByteArray(134, 'x')},
        {"", "", 0, 0, 0, 0x18, 0, {}, {}},
        {"123456789012345678901234", "98912123456789012345678", 1, 1, 0, 0, 1, "0000000000000000000R", QByteArray(300, 'y')},
        {QByteArray("30\0" "00", 5), " +98 ", 0, 1, 0, 0, 0, QByteArray("00\0" "1", 4), QByteArray("a\0b", 3)},
        {"3000", "09121234567", 0, 1, 0, 8, 0, {}, QByteArray(253, '\xff')},
        {"3000", "09121234567", 0, 1, 0, 8, 0, {}, QByteArray(254, '\xff')},
        {"3000", "09121234567", 6, 18, 0, 0, 0, {}, "x"},
        {"3000", "09121234567", 7, 1, 0, 0, 0, {}, "x"},
        {"3000", "09121234567", 0, 2, 0, 0, 0, {}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        SmppParams params;
        params.source = QString::fromLatin1(c.source);
        params.ton = c.ton;
        params.npi = c.npi;
        SubmitPart part;
        part.esmClass = c.esmClass;
        part.dataCoding = c.dataCoding;
        part.registeredDelivery = c.registeredDelivery;
        part.validity = c.validity;
        part.shortMessage = c.shortMessage;
        const QByteArray ours = packSubmit(0x1234567, params, QString::fromLatin1(c.number), part);

        submit_sm_t s;
        std::memset(&s, 0, sizeof(s));
        s.command_id = SUBMIT_SM;
        s.sequence_number = 0x1234567;
        s.source_addr_ton = c.ton;
        s.source_addr_npi = c.npi;
        const QByteArray source = params.source.toLatin1();
        std::memcpy(s.source_addr, source.constData(), size_t(qMin<qsizetype>(source.size(), sizeof(s.source_addr) - 1)));
        QByteArray dest = QByteArray(c.number).trimmed();
        s.dest_addr_ton = dest.startsWith('+') ? TON_International : TON_Unknown;
        if (dest.startsWith('+'))
            dest.remove(0, 1);
        s.dest_addr_npi = NPI_ISDN_E163_E164;
        std::memcpy(s.destination_addr, dest.constData(), size_t(qMin<qsizetype>(dest.size(), sizeof(s.destination_addr) - 1)));
        s.esm_class = c.esmClass;
        std::memcpy(s.validity_period, c.validity.constData(),
                    size_t(qMin<qsizetype>(c.validity.size(), sizeof(s.validity_period) - 1)));
        s.registered_delivery = c.registeredDelivery;
        s.data_coding = c.dataCoding;
        const int len = int(qMin<qsizetype>(c.shortMessage.size(), sizeof(s.short_message)));  // the field holds no more
        s.sm_length = uint8_t(len);
        std::memcpy(s.short_message, c.shortMessage.constData(), size_t(len));
        uint8_t buf[2048];
        int packed = 0;
        if (smpp34_pack(SUBMIT_SM, buf, int(sizeof(buf)), &packed, &s) != 0)
            EXPECT_TRUE(ours.isEmpty()) << "packed what libsmpp34 refuses";  // the message then fails
        else
            EXPECT_EQ(ours.toHex(' '), QByteArray(reinterpret_cast<const char*>(buf), packed).toHex(' '));
    }

    auto answer = [](const QByteArray& body) {
        QByteArray p = packHeaderOnly(kSubmitSmResp, 0, 9) + body;
        for (int b = 0; b < 4; ++b)
            p[b] = char(quint32(p.size()) >> (24 - 8 * b));
        return p;
    };
    const QList<QByteArray> bodies = {QByteArray("1A2B3C00\0", 9), QByteArray(1, '\0'), QByteArray(64, '7') + '\0'};
    for (const QByteArray& body : bodies) {
        QString id, error;
        ASSERT_TRUE(unpackSubmitResp(answer(body), &id, &error)) << qPrintable(error);
        submit_sm_resp_t r;
        std::memset(&r, 0, sizeof(r));
        const QByteArray pdu = answer(body);
        ASSERT_EQ(smpp34_unpack(SUBMIT_SM_RESP, &r, reinterpret_cast<const uint8_t*>(pdu.constData()), int(pdu.size())), 0);
        EXPECT_EQ(id, QString::fromLatin1(reinterpret_cast<const char*>(r.message_id)));
    }
    // Whatever is not the usual form is still refused with its reason.
    for (const QByteArray& body : {QByteArray(65, '7') + '\0', QByteArray("12", 2), QByteArray("12\0\0", 4), QByteArray()}) {
        QString id, error;
        EXPECT_FALSE(unpackSubmitResp(answer(body), &id, &error)) << body.toHex().constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SmppPdus, FramingAndDecodersOnMangledStreams)
{
    auto withLength = [](QByteArray p) {
        const quint32 n = quint32(p.size());
        for (int b = 0; b < 4; ++b)
            p[b] = char(n >> (24 - 8 * b));
        return p;
    };
    const QByteArray addresses("\0\1\1" "989121234567\0" "\0\0" "3000\0", 23);
    const QList<QByteArray> sound = {
        withLength(packHeaderOnly(kSubmitSmResp, 0, 1) + QByteArray("1A2B3C00\0", 9)),
        withLength(packHeaderOnly(kBindTransceiverResp, 0, 2) + QByteArray("SMSC\0", 5)
                   + QByteArray("\x02\x10\x00\x01\x34", 5)),
        withLength(packHeaderOnly(kDeliverSm, 0, 3) + addresses + QByteArray("\x04\0\0\0\0\0\0\0\0" "\0", 10)
                   + QByteArray("\x00\x1e\x00\x05" "AB12\0" "\x04\x27\x00\x01\x02", 14)),
        withLength(packHeaderOnly(kDeliverSm, 0, 4) + addresses + QByteArray("\x04\0\0\0\0\0\0\0\0", 9)
                   + QByteArray("\x23" "id:7 sub:001 dlvrd:001 stat:DELIVRD", 36)),
        packHeaderOnly(kEnquireLink, 0, 5),
        withLength(packHeaderOnly(kSubmitSmResp, 0x58, 6)),
    };
    auto decode = [](const QByteArray& pdu) {
        QString error;
        const bool held = checkPdu(pdu, &error);
        bool took = true;
        switch (readHeader(pdu.constData()).commandId) {
        case kSubmitSmResp: {
            QString id;
            took = unpackSubmitResp(pdu, &id, &error);
            if (took && readHeader(pdu.constData()).status == 0)
                EXPECT_LE(id.size(), 64);
            break;
        }
        case kBindTransceiverResp: {
            QString id;
            took = unpackBindResp(pdu, &id, &error);
            break;
        }
        case kDeliverSm: {
            Delivered d;
            bool fieldsHold = false;
            took = unpackDeliver(pdu, &d, &error, &fieldsHold) || fieldsHold;
            break;
        }
        default: break;
        }
        if (!held)
            EXPECT_FALSE(took);
        if (!took)
            EXPECT_FALSE(error.isEmpty());
    };
    auto readStream = [&](QByteArray stream, int chunk) {
        QByteArray buffer;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            buffer.append(stream.mid(at, chunk));
            qsizetype pos = 0;
            QByteArray pdu;
            QString error;
            Framing f;
            while ((f = takePdu(buffer, &pos, &pdu, &error)) == Framing::Took)
                decode(pdu);
            if (f == Framing::Broken) {
                EXPECT_FALSE(error.isEmpty());
                return;
            }
            buffer.remove(0, pos);
        }
    };
    QByteArray whole;
    for (const QByteArray& p : sound)
        whole += p;
    for (int chunk : {1, 7, 1000})
        readStream(whole, chunk);

    quint32 seed = 20261217;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 20000; ++i) {
        QByteArray stream = whole;
        switch (next() % 4) {
        case 0:  // octets changed anywhere, headers too
            for (int k = 0; k < 1 + int(next() % 4); ++k)
                stream[int(next() % quint32(stream.size()))] = char(next() >> 16);
            break;
        case 1:  // a command_length changed
        {
            qsizetype at = 0;
            const int which = int(next() % quint32(sound.size()));
            for (int k = 0; k < which; ++k)
                at += sound[k].size();
            stream[at + 2 + int(next() % 2)] = char(next() >> 16);
            break;
        }
        case 2:  // cut short
            stream.truncate(int(next() % quint32(stream.size())));
            break;
        default:  // a piece of one PDU inserted into another
        {
            const int at = int(next() % quint32(stream.size()));
            stream.insert(at, stream.mid(int(next() % quint32(stream.size())), int(next() % 20)));
            break;
        }
        }
        readStream(stream, 1 + int(next() % 64));
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
