// Which engine drives a connection. The only place that knows the engines.
//
// Choice: the name asked for (TKylixSMS::EngineName), else the environment
// variable VARKUL_ENGINE (gammu | native), else by protocol: AT goes to the
// native engine when it is built in, FBus and MBus always to gammu.
#pragma once

#include "ModemEngine.h"

#include <QStringList>
#include <memory>

namespace varkul::engine {

QStringList availableEngines();
std::unique_ptr<ModemEngine> createEngine(const QString& requested, int protocol, QString* reason);

}  // namespace varkul::engine
