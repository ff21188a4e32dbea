// The connection parameter of an SMS centre or gateway reached over SMPP 3.4:
//   smpp://SYSTEM_ID@HOST:PORT?window=50&system_type=...&source=SENDER&ton=5&npi=0&tps=100
//   smpps://...   the same over TLS; ca=FILE trusts the certificates of a PEM
//                 file beside the system's (a gateway with a certificate of its own)
// The password never stands in the parameter: varkul-cli reads it from the
// environment variable VARKUL_SMPP_PASSWORD or from a file (smppPassword()).
#pragma once

#include <QString>

namespace varkul::engine::smpp {

struct SmppParams {
    bool tls = false;
    QString systemId;      // at most 15 characters
    QString host;
    quint16 port = 0;
    int window = 10;       // submits in flight at once, 1..1000
    QString systemType;    // at most 12 characters, often empty
    QString source;        // the sender address, at most 20 characters; empty: the centre's default
    int ton = 0;           // type of number of source
    int npi = 0;           // numbering plan of source
    int tps = 0;           // at most this many submits a second, 0 without a limit
    QString caFile;        // smpps: a PEM file of certificates trusted beside the system's (a gateway's own)

    // The parameter again, in a canonical order (it never holds a password).
    QString text() const;
};

// True when text names an SMPP connection (smpp:// or smpps://).
bool isSmppParameter(const QString& text);

// The parameter as it may be shown: a password written into it by mistake
// (SYSTEM_ID:PASSWORD@, password=) replaced by "***". Any other text as it is.
QString maskedParameter(const QString& text);

// Reads text into out; on a malformed parameter returns false and says why in error.
bool parseSmppParameter(const QString& text, SmppParams* out, QString* error);

// The longest password a bind carries.
inline constexpr int kMaxPasswordLength = 8;

// The password for varkul-cli: read from passwordFile when one is named (its
// first line, without the line end), else from VARKUL_SMPP_PASSWORD. On
// failure returns a null string and says why in error.
QString smppPassword(const QString& passwordFile, QString* error);

}  // namespace varkul::engine::smpp
