// The native engine's text rules, PDU codec and AT line handling, fed with
// byte strings.
#include "AtLineReader.h"
#include "AtText.h"
#include "UssdText.h"
#include "ConnectionChecks.h"
#include "GammuText.h"
#include "SmsCoding.h"
#include "Pdu.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace varkul::engine::native;

namespace {

// Shorthand for repeating a text n times, used to build long cases.
QString rep(const QString& s, int n) { return s.repeated(n); }

}  // namespace

// Each text is encoded with reference 77 and every part decoded again. The number of parts must
// match splitSmsText, the coding must follow its ucs2 flag, and the decoded parts joined must
// equal the text.
TEST(Pdu, SubmitRoundTripsThroughTheDecoder) {
    const QString fa = QStringLiteral("سلام دنیا، این یک پیام آزمایشی است. ");
    struct Case {
        QString text;
        bool concat;
    } cases[] = {
        {QStringLiteral("Hello"), true},
        {rep("x", 161), true},
        {rep("a", 152) + QStringLiteral("€") + rep("b", 10), true},
        {rep(QStringLiteral("€[]"), 40), true},
        {fa.repeated(3), true},
        {fa.repeated(3), false},
        {rep("a", 400), false},
    };
    for (const Case& c : cases) {
        SubmitOptions o;
        o.concatenated = c.concat;
        // The last argument is the concatenation reference, which reappears as the first field of
        // concatInfo.
        const QList<SubmitPdu> parts = encodeSubmit(QStringLiteral("+989121234567"), c.text, o, 77);
        bool ucs2 = false;
        const QStringList split = varkul::engine::splitSmsText(c.text, c.concat, &ucs2);
        ASSERT_EQ(parts.size(), split.size()) << c.text.left(20).toStdString();
        QString joined;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The hex carries a one-octet empty centre field in front of the TPDU. For example, 40
            // hex digits are 20 octets, so tpduLength is 19.
            EXPECT_EQ(parts[i].tpduLength, parts[i].hex.size() / 2 - 1);
            const auto d = decodePdu(parts[i].hex);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->type, DecodedPdu::Type::Submit);
            EXPECT_EQ(d->number, QStringLiteral("+989121234567"));
            EXPECT_EQ(d->coding, ucs2 ? varkul::engine::CodingUcs2 : varkul::engine::CodingGsm);
            // A single part carries no concatenation header even with concatenation on, so its
            // concatInfo is empty.
            if (c.concat && parts.size() > 1)
                EXPECT_EQ(d->concatInfo(), QStringLiteral("77,%1,%2").arg(i + 1).arg(parts.size()));
            else
                EXPECT_EQ(d->concatInfo(), QString());
            joined += d->text;
        }
        EXPECT_EQ(joined, c.text);
    }
}

// With 153 characters per part concatenated, or 160 without, 255 parts hold 255 × 153 = 39015 or
// 40800 characters. One character more would need a 256th part, which must be refused.
TEST(Pdu, AtMost255Parts) {
    struct Case {
        bool concat;
        int perPart;
    } cases[] = {{true, 153}, {false, 160}};
    for (const Case& c : cases) {
        SubmitOptions o;
        o.concatenated = c.concat;
        const QString most = rep("a", 255 * c.perPart);
        const QList<SubmitPdu> parts = encodeSubmit(QStringLiteral("+98912"), most, o, 9);
        ASSERT_EQ(parts.size(), 255) << c.concat;
        if (c.concat) {
            // The last part reads reference 9, part 255 of 255.
            EXPECT_EQ(decodePdu(parts.last().hex)->concatInfo(), QStringLiteral("9,255,255"));
        }
        QString error;
        // A refusal returns an empty list and fills in the error, rather than sending the first
        // 255 parts.
        EXPECT_TRUE(encodeSubmit(QStringLiteral("+98912"), most + "a", o, 9, &error).isEmpty()) << c.concat;
        EXPECT_FALSE(error.isEmpty());
    }
}

// Flash, status report and a one-hour validity on a national number, then the defaults on an
// international one, then numbers that must be refused.
TEST(Pdu, SubmitFlagsValidityAndNumberType) {
    SubmitOptions o;
    o.flash = true;
    o.deliveryReport = true;
    o.validity = 1;
    const QList<SubmitPdu> p = encodeSubmit(QStringLiteral("09121234567"), QStringLiteral("hi"), o, 1);
    ASSERT_EQ(p.size(), 1);
    const QByteArray bin = QByteArray::fromHex(p[0].hex);
    // 00 | first | MR | 0B 81 (11 digits, national) 90 21 ... | PID | DCS | VP | UDL
    EXPECT_EQ(uchar(bin[0]), 0x00);
    EXPECT_EQ(uchar(bin[1]) & 0x03, 0x01);  // SMS-SUBMIT
    EXPECT_EQ(uchar(bin[1]) & 0x20, 0x20);  // status report requested
    EXPECT_EQ(uchar(bin[1]) & 0x18, 0x10);  // relative validity follows
    EXPECT_EQ(uchar(bin[3]), 11);
    EXPECT_EQ(uchar(bin[4]), 0x81);
    // The address starts at octet 5, and 11 digits packed two per octet take 6 octets. PID sits at
    // after, DCS at after + 1 and VP at after + 2.
    const int after = 5 + 6;
    EXPECT_EQ(uchar(bin[after + 1]) & 0x13, 0x10);  // class 0
    EXPECT_EQ(uchar(bin[after + 2]), 0x0B);         // one hour

    o = SubmitOptions{};
    const QList<SubmitPdu> plain = encodeSubmit(QStringLiteral("+98912"), QStringLiteral("hi"), o, 1);
    const QByteArray b2 = QByteArray::fromHex(plain[0].hex);
    EXPECT_EQ(uchar(b2[1]) & 0x20, 0);
    // A leading '+' gives type 0x91, while the national number above gave 0x81.
    EXPECT_EQ(uchar(b2[4]), 0x91);
    // "+98912" has 5 digits, which take 3 octets. Skipping PID and DCS puts the validity octet at
    // 5 + 3 + 2 = 10.
    EXPECT_EQ(uchar(b2[5 + 3 + 2]), 0xFF);  // maximum validity

    // Empty, a lone '+', letters, a space, a doubled '+' and 21 digits must each give an empty
    // list.
    for (const char* bad : {"", "+", "12a4", "0912 123", "++98", "123456789012345678901"})
        EXPECT_TRUE(encodeSubmit(QString::fromLatin1(bad), QStringLiteral("x"), o, 1).isEmpty()) << bad;
}

TEST(Pdu, DecodesDeliverAndStatusReport) {
    // A plain 7-bit message, message-centre field included.
    auto d = decodePdu("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, DecodedPdu::Type::Deliver);
    EXPECT_EQ(d->number, QStringLiteral("+31641600986"));
    EXPECT_EQ(d->text, QStringLiteral("How are you?"));
    EXPECT_EQ(d->coding, varkul::engine::CodingGsm);

    // Part 1 of 2 of a Persian message, time zone +3:30.
    d = decodePdu("00440C918919214365870008622161114050410E" "0500032A0201" "0633064406270645");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->number, QStringLiteral("+989112345678"));
    EXPECT_EQ(d->text, QStringLiteral("سلام"));
    EXPECT_EQ(d->coding, varkul::engine::CodingUcs2);
    EXPECT_EQ(d->concatInfo(), QStringLiteral("42,1,2"));
    EXPECT_EQ(d->time, QStringLiteral("2026-12-16 11:04:05"));

    // A status report for reference 42: delivered; then one that failed.
    d = decodePdu("00062A0C918919214365876221611140504162216111410041" "00");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, DecodedPdu::Type::StatusReport);
    EXPECT_EQ(d->reference, 42);
    EXPECT_EQ(d->number, QStringLiteral("+989112345678"));
    EXPECT_EQ(d->deliveryStatus(), 1);
    EXPECT_EQ(d->time, QStringLiteral("2026-12-16 11:04:05"));
    EXPECT_EQ(d->dischargeTime, QStringLiteral("2026-12-16 11:14:00"));
    d = decodePdu("00062A0C918919214365876221611140504162216111410041" "41");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->deliveryStatus(), 3);

    // Input too short to hold a PDU, or not hexadecimal, must give an empty optional rather than a
    // partly filled result.
    for (const char* bad : {"", "0", "zz", "00", "0004"})
        EXPECT_FALSE(decodePdu(bad)) << bad;
}

TEST(AtLineReader, LinesPromptAndSplitChunks) {
    AtLineReader r;
    const QByteArray stream = "\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n> \r\n+CMGS: 12\r\n\r\nOK\r\n";
    // Fed one byte at a time, the result is the same as in one piece.
    for (qsizetype i = 0; i < stream.size(); ++i) r.feed(stream.mid(i, 1));
    QList<QByteArray> got;
    while (auto it = r.next(true)) got.append(it->kind == AtItem::Kind::Prompt ? QByteArray("<prompt>") : it->text);
    EXPECT_EQ(got, (QList<QByteArray>{"OK", "+CMTI: \"SM\",3", "<prompt>", "+CMGS: 12", "OK"}));

    // Without a newline a line is not complete; a prompt not expected waits.
    r.feed("> ");
    // A prompt has no line end, so it is only returned when the caller says one is expected.
    EXPECT_FALSE(r.next(false));
    EXPECT_TRUE(r.next(true));
    r.feed("+CSQ: 2");
    EXPECT_FALSE(r.next(false));
    // A lone "\r" ends a line, and "+CSQ: 2" from the earlier feed is joined with the rest into
    // one line.
    r.feed("0,99\r");
    EXPECT_EQ(r.next(false)->text, QByteArray("+CSQ: 20,99"));
}

TEST(AtLineReader, Classification) {
    int code = 0;
    EXPECT_EQ(classifyFinal("OK"), AtFinal::Ok);
    // The number after a +CMS or +CME error is written to code. A text in its place, as in the
    // +CME line, leaves -1.
    EXPECT_EQ(classifyFinal("+CMS ERROR: 500", &code), AtFinal::CmsError);
    EXPECT_EQ(code, 500);
    EXPECT_EQ(classifyFinal("+CME ERROR: SIM not inserted", &code), AtFinal::CmeError);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(classifyFinal("NO CARRIER"), AtFinal::NoCarrier);
    EXPECT_EQ(classifyFinal("+CMGS: 5"), AtFinal::None);
    // The whole line must match, so "OKAY" is not taken for OK, and a +CMGS answer is not a final
    // result.
    EXPECT_EQ(classifyFinal("OKAY"), AtFinal::None);

    EXPECT_EQ(classifyUrc("+CMTI: \"SM\",1"), AtUrc::NewMessageStored);
    EXPECT_EQ(classifyUrc("+CMT: ,24"), AtUrc::NewMessage);
    EXPECT_EQ(classifyUrc("+CDS: 25"), AtUrc::StatusReport);
    EXPECT_EQ(classifyUrc("+CDSI: \"SR\",2"), AtUrc::StatusReportStored);
    EXPECT_EQ(classifyUrc("+CUSD: 0,\"x\",15"), AtUrc::Ussd);
    EXPECT_EQ(classifyUrc("RING"), AtUrc::Ring);
    EXPECT_EQ(classifyUrc("+CRING: VOICE"), AtUrc::Ring);
    EXPECT_EQ(classifyUrc("+CLIP: \"+98912\",145"), AtUrc::CallerId);
    // Vendor status lines such as ^RSSI count as Noise. +CMGR and +CSQ are answers to commands, so
    // they are not unsolicited and give None.
    EXPECT_EQ(classifyUrc("^RSSI: 20"), AtUrc::Noise);
    EXPECT_EQ(classifyUrc("+CMGR: 0,,24"), AtUrc::None);
    EXPECT_EQ(classifyUrc("+CSQ: 20,99"), AtUrc::None);
}

TEST(AtText, FieldsStringsAndUssd) {
    // Quotes are removed, and a comma inside quotes does not split a field.
    EXPECT_EQ(atFields("+CMTI: \"SM\",3"), (QList<QByteArray>{"SM", "3"}));
    EXPECT_EQ(atFields("+COPS: 0,0,\"MCI, Iran\",2"), (QList<QByteArray>{"0", "0", "MCI, Iran", "2"}));
    // atString reads hexadecimal UCS2 as text and leaves a plain number as it stands.
    EXPECT_EQ(atString("002B00390038"), QStringLiteral("+98"));
    EXPECT_EQ(atString("+989120000000"), QStringLiteral("+989120000000"));
    EXPECT_EQ(ussdText("+CUSD: 0,\"Balance 1000\",15"), QStringLiteral("Balance 1000"));
    EXPECT_EQ(ussdText("+CUSD: 0,\"0645064A0632\",72"), QStringLiteral("ميز"));
    // A +CUSD line without a text field gives an empty string.
    EXPECT_EQ(ussdText("+CUSD: 2"), QString());

    // Packed septets, as some modems want the request and give the answer.
    EXPECT_EQ(packSeptets(QStringLiteral("*100#")), QByteArray("AA180C3602"));
    // "1234567" is seven septets, 49 of 56 bits, which leaves room for an eighth septet that
    // unpacking must not add.
    for (const QString& s : {QStringLiteral("*140*11#"), QStringLiteral("1234567"), QStringLiteral("Balance: 5000 IRR [ok]")})
        EXPECT_EQ(unpackSeptets(packSeptets(s)), std::optional<QString>(s)) << s.toStdString();
    // The second argument says this modem packs its texts, so the hex field is unpacked.
    EXPECT_EQ(ussdText("+CUSD: 0,\"" + packSeptets(QStringLiteral("Credit 1200")) + "\",15", true),
              QStringLiteral("Credit 1200"));
    // Digits alone stay as they are unless the modem packs its texts.
    EXPECT_EQ(ussdText("+CUSD: 0,\"12345678\",15"), QStringLiteral("12345678"));
    // Text that is not hexadecimal gives no result rather than some septets.
    EXPECT_FALSE(unpackSeptets("XYZ1"));
}

// Which USSD texts are packed septets in hexadecimal, UCS2, or plain text, by the
// rule in UssdText.cpp; readableUssd() (the gammu engine's path, without the data
// coding) reads the same answers alike.
TEST(UssdText, PackedHexUcs2OrPlainText) {
    const QString credit = QStringLiteral("Credit: 5000 Rials");
    struct Case {
        const char* what;
        QByteArray line;
        bool gsmCharset;
        QString text;
        bool viaGammu;  // readableUssd(field) gives the same text
    };
    // gsmCharset says the modem's character set is GSM, so bytes such as '{' and the escape 0x1B
    // are read as GSM characters.
    const QList<Case> cases = {
        {"packed, quoted", "+CUSD: 0,\"4379999CA6EB4035180C0692A6C3EC39\",15", false, credit, true},
        {"packed, unquoted", "+CUSD: 0,4379999CA6EB4035180C0692A6C3EC39,15", false, credit, true},
        {"packed, lower case", "+CUSD: 1,\"4379999ca6eb4035180c0692a6c3ec39\",15", false, credit, true},
        {"packed with a filler septet", "+CUSD: 0,\"" + packSeptets(QStringLiteral("1234567")) + "\",15", false,
         QStringLiteral("1234567"), false},
        {"packed, coding 0", "+CUSD: 0,\"C2303BEC1E9701\",0", false, QStringLiteral("Balance"), true},
        {"a number stays a number", "+CUSD: 0,\"12345678\",15", false, QStringLiteral("12345678"), true},
        {"a long number stays a number", "+CUSD: 0,\"09121234567890\",15", false, QStringLiteral("09121234567890"),
         true},
        {"hex letters as a word stay", "+CUSD: 0,\"DEADBEEF\",15", false, QStringLiteral("DEADBEEF"), true},
        {"short hex stays", "+CUSD: 0,\"CAFE\",15", false, QStringLiteral("CAFE"), true},
        {"odd length stays", "+CUSD: 0,\"ABCDE12\",15", false, QStringLiteral("ABCDE12"), true},
        {"plain text", "+CUSD: 0,\"Balance 1000\",15", false, QStringLiteral("Balance 1000"), true},
        {"UCS2, coding 72", "+CUSD: 0,\"0645064A0632\",72", false, QStringLiteral("ميز"), false},
        {"UCS2 after a language mark, coding 17", "+CUSD: 0,\"666100420061006C0645\",17", false,
         QStringLiteral("Balم"), false},
        {"GSM character set", "+CUSD: 0,\"Bitte w{hlen\",15", true, QStringLiteral("Bitte wählen"), false},
        {"GSM character set, an escape", "+CUSD: 0,\"5\x1B\x65 EUR\",15", true, QStringLiteral("5€ EUR"), false},
        {"UTF-8 is no GSM character set", "+CUSD: 0,\"Guthaben f\xC3\xBCr\",15", true,
         QStringLiteral("Guthaben für"), false},
        // Without a data coding scheme the text tells hex from text, on both engines alike.
        {"no data coding given, packed", "+CUSD: 2,\"4379999CA6EB4035180C0692A6C3EC39\"", false, credit, true},
        {"no data coding given, UCS2 Persian", "+CUSD: 2,\"06450648062C0648062F06CC\"", false,
         QStringLiteral("موجودی"), true},
        {"no data coding given, UCS2 Arabic", "+CUSD: 0,\"0627064406310635064A062F\"", false,
         QStringLiteral("الرصيد"), true},
        {"no data coding given, plain text", "+CUSD: 0,\"Balance 1000\"", false, QStringLiteral("Balance 1000"), true},
        {"no data coding given, digits", "+CUSD: 0,\"12345678\"", false, QStringLiteral("12345678"), true},
        {"no data coding given, hex noise stays", "+CUSD: 0,\"DEADBEEF\"", false, QStringLiteral("DEADBEEF"), true},
        {"status 2 with text", "+CUSD: 2,\"Session ended\",15", false, QStringLiteral("Session ended"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each line goes through ussdText with packing not assumed, so hex, UCS2 or plain text is
        // told apart by the field and the data coding alone.
        EXPECT_EQ(ussdText(c.line, false, c.gsmCharset), c.text);
        if (c.viaGammu) {
            // Field 1 of atFields is the text alone, as the gammu engine has it without the data
            // coding. readableUssd must read it the same way wherever viaGammu is set.
            EXPECT_EQ(varkul::engine::readableUssd(QString::fromLatin1(atFields(c.line).value(1))), c.text);
        }
    }
    // libgammu may hand over UCS2 as hexadecimal: Persian comes out, not digits.
    EXPECT_EQ(varkul::engine::readableUssd(QStringLiteral("06450648062C0648062F06CC")), QStringLiteral("موجودی"));
    // A modem that packs its texts: even digits alone are septets.
    EXPECT_EQ(ussdText("+CUSD: 0,\"31D98C56B3DD70\",15", true), QStringLiteral("12345678"));
}

TEST(AtText, ClockWithQuarterHourZones) {
    // The zone is counted in quarter hours: +14 is 14 × 15 minutes, i.e. +3:30.
    const auto c = parseCclk("+CCLK: \"26/12/16,11:04:05+14\"");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->zoneQuarters, 14);
    EXPECT_EQ(formatDeviceTime(*c), QStringLiteral("2026-12-16 11:04:05"));
    EXPECT_EQ(formatCclk(*c), QByteArray("26/12/16,11:04:05+14"));

    // +05:45 is 23 quarters and -04:30 is -18. A time without seconds gets :00, while 30 February
    // and a +03:10 zone, which is not whole quarters, are refused.
    struct Case {
        const char* text;
        const char* cclk;  // nullptr: refused
    } cases[] = {
        {"2026/12/16 11:04:05 +03:30", "26/12/16,11:04:05+14"},
        {"2026-03-21T00:00:00-04:30", "26/03/21,00:00:00-18"},
        {"2026/06/01 23:59:59 +05:45", "26/06/01,23:59:59+23"},
        {"2026/06/01 10:00 +03:00", "26/06/01,10:00:00+12"},
        {"2026/02/30 10:00:00 +03:30", nullptr},
        {"2026/06/01 10:00:00 +03:10", nullptr},  // not a quarter hour
        {"tomorrow", nullptr},
    };
    for (const Case& k : cases) {
        const auto p = parseDeviceTime(QString::fromLatin1(k.text));
        if (!k.cclk) {
            EXPECT_FALSE(p) << k.text;
            continue;
        }
        ASSERT_TRUE(p) << k.text;
        EXPECT_EQ(formatCclk(*p), QByteArray(k.cclk)) << k.text;
    }
}

TEST(GammuText, StaysInsideItsBuffer) {
    using varkul::engine::fromGammuText;
    using varkul::engine::toGammuText;
    // Room for four code units and the end mark: a longer text is cut, the end mark stays.
    unsigned char buffer[10];
    // Filling with 0xAA shows which bytes toGammuText wrote, including both bytes of the end mark.
    std::memset(buffer, 0xAA, sizeof buffer);
    toGammuText(buffer, QStringLiteral("+989121234567"));
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(buffer[9], 0);
    // Two bytes per code unit: 4 units take 8 bytes and the end mark the last 2, so
    // "+989121234567" is cut to "+989".
    EXPECT_EQ(fromGammuText(buffer), QStringLiteral("+989"));
    toGammuText(buffer, QStringLiteral("سل😀"));
    // The emoji is two UTF-16 code units, so these four units fill the room exactly and come back
    // whole.
    EXPECT_EQ(fromGammuText(buffer), QStringLiteral("سل😀"));
    // A buffer filled to its end without an end mark is read to its end only.
    unsigned char full[6] = {0, 'a', 0, 'b', 0, 'c'};
    // The zero bytes come first in each pair, so units are high byte first. Six bytes hold three
    // units, and reading stops at the buffer's end with no end mark.
    EXPECT_EQ(fromGammuText(full), QStringLiteral("abc"));
}

TEST(ConnectionChecks, PinAddressAndSpeed) {
    using namespace varkul::engine;
    for (const char* pin : {"1234", "12345678"})
        EXPECT_TRUE(isPinCode(QString::fromLatin1(pin))) << pin;
    // A PIN is 4 to 8 digits and nothing else. Quotes, carriage returns and spaces are refused, so
    // a PIN can never carry an AT command.
    for (const char* pin : {"", "123", "123456789", "12a4", "1234\r", "1234\"", " 1234"})
        EXPECT_FALSE(isPinCode(QString::fromLatin1(pin))) << pin;
    // Spaces around the address are trimmed, ':' or '-' may separate the groups, and either letter
    // case is read. Five groups are not an address.
    EXPECT_TRUE(isBluetoothAddress(QStringLiteral(" 00:1A:7D:DA:71:13 ")));
    EXPECT_TRUE(isBluetoothAddress(QStringLiteral("00-1a-7d-da-71-13")));
    EXPECT_FALSE(isBluetoothAddress(QStringLiteral("/dev/rfcomm0")));
    EXPECT_FALSE(isBluetoothAddress(QStringLiteral("00:1A:7D:DA:71")));
    // A rate that has a termios constant maps to it. 0, and a rate with no constant such as 12345,
    // give the fallback passed second.
    EXPECT_EQ(serialSpeed(9600, B19200), speed_t(B9600));
    EXPECT_EQ(serialSpeed(921600, B19200), speed_t(B921600));
    EXPECT_EQ(serialSpeed(0, B19200), speed_t(B19200));
    EXPECT_EQ(serialSpeed(12345, B115200), speed_t(B115200));
}
