// The native AT engine as the engine factory sees it.
#pragma once

#include "ModemEngine.h"

#include <memory>

namespace varkul::engine {

std::unique_ptr<ModemEngine> createNativeEngine();

}  // namespace varkul::engine
