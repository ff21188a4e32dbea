// PDUs as a modem hands them out (message-centre field first), well formed
// and broken, shared by the codec table and the tests on the line.
#pragma once

#include <QByteArray>

namespace pdus {

// A 7-bit message from +31641600986: "How are you?".
inline const QByteArray kDeliver = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
// Part 1 of 2 of a Persian message (UCS2, concatenation header, reference 42).
inline const QByteArray kDeliverPart = "00440C918919214365870008622161114050410E0500032A02010633064406270645";
// A status report for reference 42, delivered: centre stamp 2026-12-16 11:04:05, discharge 11:14:00.
inline const QByteArray kReport = "00062A0C91891921436587622161114050416221611141004100";
// A stored SMS-SUBMIT "hello" with relative validity.
inline const QByteArray kSubmit = "0011000C9189192143658700000B05E8329BFD06";

struct Malformed {
    const char* name;
    QByteArray hex;
};

// Each breaks one length field; none may be decoded.
inline const Malformed kMalformed[] = {
    {"centre-address length 110", "6E" + kDeliver.mid(2)},
    {"centre-address length 0xFF", "FF" + kDeliver.mid(2)},
    {"centre-address length 12", "0C" + kDeliver.mid(2)},
    {"centre address past the end", "0791132604"},
    {"sender length 0xFF", kDeliver.left(18) + "FF" + kDeliver.mid(20)},
    {"sender length 21 digits", kDeliver.left(18) + "15" + kDeliver.mid(20)},
    {"sender longer than the data", "07911326040000F0040B911346"},
    {"user-data length past the data", kDeliver.left(52) + "A0" + kDeliver.mid(54)},
    {"161 septets", kDeliver.left(52) + "A1" + QByteArray(141 * 2, '0')},
    {"142 octets of UCS2", kDeliverPart.left(38) + "8E" + QByteArray(142 * 2, '0')},
    {"header length 0xFF past the data", kDeliverPart.left(40) + "FF" + kDeliverPart.mid(42)},
    {"header element longer than the header", kDeliverPart.left(40) + "050009" + kDeliverPart.mid(46)},
    {"header flag without user data", kDeliverPart.left(38) + "00"},
    {"7-bit header longer than the septets", "0040" "0B911346610089F6" "0000" "20806291731408" "06" "0500032A0201"},
    {"message type 3", kDeliver.left(16) + "07" + kDeliver.mid(18)},
    {"status report without discharge time", kReport.left(36)},
    {"longer than any message", kDeliver + QByteArray(150 * 2, '0')},
    {"not hexadecimal", "0791ZZ"},
    {"odd number of digits", "079"},
};

}  // namespace pdus
