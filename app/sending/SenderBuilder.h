// The one builder of senders. The window (one modem or several) and
// varkul-cli make their senders here, so the same modem has the same label,
// SIM key, interval, daily limit and count of the day whichever way it sends:
//   label    the port ("COM1"), or an SMS centre's account ("ID@HOST:PORT")
//            (modem::labelOf)
//   SIM key  the SIM's IMSI; without one a centre's account, else the port
//            (modem::simKeyOf)
//   pacing   what the modem list keeps for it ("modems.txt": the listed
//            entry of that port, or the first modem's line for the
//            connection page's modem), unless the caller gives its own.
#pragma once

#include "Sender.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TKylixSMS;

namespace varkul::modem {
class ModemBank;
}

namespace varkul::sending {

struct SenderPacing {
    int intervalSec = 0;
    int dailyLimit = 0;
};

// A sender on control (connected or not; its IMSI is read when connected).
// lease: held as long as the sender lives (the modem list's "in a send").
std::shared_ptr<Sender> buildSender(TKylixSMS& control, const SenderPacing& pacing,
                                    std::shared_ptr<void> lease = {});

// The window's senders: the connection page's modem first (when connected),
// then every connected modem of the list, each with its pacing and its lease.
QList<std::shared_ptr<Sender>> buildSenders(modem::ModemBank& bank);

// The pacing the modem list keeps for a parameter: the entry of that port, or
// the first modem's when the parameter is the connection page's ("cnn.vkl");
// nullopt when the list knows nothing of it.
std::optional<SenderPacing> listedPacing(const QString& parameter);

}  // namespace varkul::sending
