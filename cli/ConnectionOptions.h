// The connection and modem options shared by `varkul-cli modem` and
// `varkul-cli send`: --mode, --protocol, --port, --pin, --no-concat, --flash,
// --report, --validity, --timeout, --retries, --interval, --engine, --password-file.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;
class TKylixSMS;

namespace varkul::modem {
class ModemSession;
}

namespace varkul::cli {

// Their lines of a usage text.
extern const char* const kConnectionOptionsUsage;

// True when `option` ("--port") is one of them; *takesValue tells whether it has a value.
bool isConnectionOption(const QString& option, bool* takesValue = nullptr);

// Applies one option ("--port", its value) to the control. False with *error
// (the usage complaint) when the value is not acceptable.
bool applyConnectionOption(TKylixSMS& control, const QString& option, const QString& value, QString* error);

// The same options for a QCommandLineParser, and applying those that are set.
QList<QCommandLineOption> connectionCommandLineOptions();
bool applyConnectionOptions(const QCommandLineParser& parser, TKylixSMS& control, QString* error);

// The whole number in s when it lies in [min, max].
bool wholeNumber(const QString& s, int min, int max, int* value);

// Connects the session's control, with the connection options applied to it,
// through the session as the window connects (the port is not kept in
// "cnn.vkl"); on failure says why on stderr, prefixed with `who` ("varkul-cli modem").
bool connectSession(modem::ModemSession& session, const char* who);

}  // namespace varkul::cli
