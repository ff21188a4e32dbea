// The PDU decoder fed with broken PDUs, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every length field is checked against the bytes
// that follow before libgammu decodes anything.
#include "MalformedPdus.h"
#include "Pdu.h"

#include <gtest/gtest.h>

using namespace varkul::engine::native;

TEST(PduSafety, MalformedPdusAreRefused)
{
    for (const pdus::Malformed& m : pdus::kMalformed)
        EXPECT_FALSE(decodePdu(m.hex)) << m.name;
}

TEST(PduSafety, EveryCutOfAGoodPduIsRefused)
{
    for (const QByteArray& good : {pdus::kDeliver, pdus::kDeliverPart, pdus::kReport, pdus::kSubmit}) {
        const QByteArray bin = QByteArray::fromHex(good);
        EXPECT_EQ(pduStructureError(bin), std::nullopt) << good.constData();
        EXPECT_TRUE(decodePdu(good)) << good.constData();
        for (qsizetype n = 1; n < bin.size(); ++n) {
            EXPECT_NE(pduStructureError(bin.left(n)), std::nullopt) << good.constData() << " cut to " << n;
            EXPECT_FALSE(decodePdu(bin.left(n).toHex())) << good.constData() << " cut to " << n;
        }
    }
}

// Any single octet changed: the decoder refuses the PDU or gives a message
// that fits a message, and the sanitizers see no access out of bounds.
TEST(PduSafety, EveryOctetChangedStaysInBounds)
{
    for (const QByteArray& good : {pdus::kDeliver, pdus::kDeliverPart, pdus::kReport, pdus::kSubmit}) {
        const QByteArray bin = QByteArray::fromHex(good);
        for (qsizetype i = 0; i < bin.size(); ++i) {
            for (int value : {0x00, 0x01, 0x40, 0x7F, 0x80, 0xFF, (uchar(bin[i]) + 1) & 0xFF}) {
                QByteArray changed = bin;
                changed[i] = char(value);
                const auto d = decodePdu(changed.toHex());
                if (!d)
                    continue;
                EXPECT_LE(d->number.size(), 21) << good.constData() << " octet " << i << " = " << value;
                EXPECT_LE(d->text.size(), 160) << good.constData() << " octet " << i << " = " << value;
            }
        }
    }
}
