// Which engine drives a connection. The only place that knows the engines.
//
// Choice: the name asked for (TKylixSMS::EngineName), else the environment
// variable VARKUL_ENGINE (gammu | native), else by protocol: AT goes to the
// native engine when it is built in (but not for a Bluetooth address, which
// only libgammu can open), FBus and MBus always to gammu.
#pragma once

#include "ModemEngine.h"

#include <QStringList>
#include <memory>

namespace varkul::engine {

QStringList availableEngines();
// device: the resolved port; an AT modem named by its Bluetooth address goes
// to gammu unless the native engine was asked for by name.
std::unique_ptr<ModemEngine> createEngine(const QString& requested, int protocol, QString* reason,
                                          const QString& device = QString());

}  // namespace varkul::engine
