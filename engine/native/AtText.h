// Small readers and writers for the values inside AT answers.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace varkul::engine::native {

// The comma-separated fields after "+XXX: ", quotes removed; a comma inside
// quotes stays in its field.
QList<QByteArray> atFields(const QByteArray& line);

// A string the modem gave in its character set: plain, or hexadecimal
// UCS2 when it looks like that (some modems answer in UCS2 whatever was set).
QString atString(const QByteArray& value);

// The text of a +CUSD answer: +CUSD: m[,"text"[,dcs]], the text quoted or not.
// Empty when there is none. packed: the modem gives 7-bit texts as packed
// hexadecimal septets (as it wanted the request; some Huawei modems do);
// gsmCharset: its character set is GSM. See ussdAnswerText().
QString ussdText(const QByteArray& line, bool packed = false, bool gsmCharset = false);

// GSM 7-bit packing of a service code, in hexadecimal: "*100#" -> "AA180C3602".
QByteArray packSeptets(const QString& text);
// The reverse, for texts of the default alphabet; nullopt when hex is not that.
std::optional<QString> unpackSeptets(const QByteArray& hex);

struct DeviceClock {
    QDateTime local;        // the wall-clock time shown by the device
    int zoneQuarters = 0;   // offset from UTC in quarter hours (Iran: +14)
    bool hasZone = false;
};

// "+CCLK: "26/12/16,11:04:05+14"" or its quoted value.
std::optional<DeviceClock> parseCclk(const QByteArray& value);
// "yy/MM/dd,hh:mm:ss±zz", quotes not included.
QByteArray formatCclk(const DeviceClock& clock);

// The clock as shown to the user: "2026-12-16 11:04:05", the device's wall clock.
QString formatDeviceTime(const DeviceClock& clock);
// Reads what formatDeviceTime writes, also with "/" or "T" and with a zone
// ("+03:30"); without one the computer's own offset at that moment is taken.
// The zone must be whole quarter hours.
std::optional<DeviceClock> parseDeviceTime(const QString& text);

}  // namespace varkul::engine::native
