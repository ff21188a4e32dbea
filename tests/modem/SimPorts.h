// Test modems reachable as COMn: each simulator is linked as "comN" in the
// ports folder the control looks in (VARKUL_PORTS_DIR).
#pragma once

#include "ModemSim.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

// A new simulator reachable as COMn, kept in sims (replacing one there).
inline modemsim::ModemSim& simOnPort(std::map<int, std::unique_ptr<modemsim::ModemSim>>& sims,
                                     const QTemporaryDir& ports, int n)
{
    auto sim = std::make_unique<modemsim::ModemSim>();
    EXPECT_TRUE(sim->linkAs(ports.path().toStdString(), "com" + std::to_string(n)));
    auto& ref = *sim;
    sims[n] = std::move(sim);
    return ref;
}
