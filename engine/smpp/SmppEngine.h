// The SMPP engine as the engine factory sees it: an SMS centre or gateway
// behind the modem control, chosen by a connection parameter starting with
// smpp:// or smpps:// (see SmppParams.h).
#pragma once

#include "ModemEngine.h"

#include <memory>

namespace varkul::engine {

// password: the account's password; when empty, VARKUL_SMPP_PASSWORD is read.
std::unique_ptr<ModemEngine> createSmppEngine(const QString& password);

}  // namespace varkul::engine
