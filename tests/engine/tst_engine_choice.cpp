// Which engine drives a connection: by name, by VARKUL_ENGINE, else by protocol and port.
#include "EngineFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>

using varkul::engine::createEngine;

// Each row gives the name asked for, the VARKUL_ENGINE value, the protocol number, the device and
// the engine expected. A null engine means createEngine must return nothing and still fill in the
// reason.
TEST(EngineChoice, ByNameEnvironmentProtocolAndPort) {
    unsetenv("VARKUL_ENGINE");
    struct Case {
        const char* requested;
        const char* env;  // nullptr: not set
        int protocol;
        const char* device;
        const char* engine;  // nullptr: refused
    } cases[] = {
        {"", nullptr, 1, "/dev/ttyUSB0", "native"},
        {"", nullptr, 1, "00:1A:7D:DA:71:13", "gammu"},  // only libgammu opens a Bluetooth address
        {"native", nullptr, 1, "00:1A:7D:DA:71:13", "native"},
        {"", nullptr, 2, "/dev/ttyUSB0", "gammu"},
        {"", nullptr, 3, "/dev/ttyUSB0", "gammu"},
        {"", "gammu", 1, "/dev/ttyUSB0", "gammu"},
        {"", "NATIVE", 1, "/dev/ttyUSB0", "native"},
        {"gammu", "native", 1, "/dev/ttyUSB0", "gammu"},  // the name asked for wins over the variable
        {"native", nullptr, 2, "/dev/ttyUSB0", nullptr},
        {"kannel", nullptr, 1, "/dev/ttyUSB0", nullptr},
    };
    // The variable is set or cleared anew for every row, so a value left by the row before never
    // reaches the next one.
    for (const Case& c : cases) {
        if (c.env)
            setenv("VARKUL_ENGINE", c.env, 1);
        else
            unsetenv("VARKUL_ENGINE");
        QString reason;
        // The device takes part in the choice. With no name and no variable, protocol 1 gives
        // native on a serial path but gammu on a Bluetooth address; a name asked for overrides
        // this.
        const auto engine = createEngine(QString::fromLatin1(c.requested), c.protocol, &reason, QString::fromLatin1(c.device));
        if (!c.engine) {
            EXPECT_FALSE(engine) << c.requested;
            EXPECT_FALSE(reason.isEmpty()) << c.requested;
            continue;
        }
        // ASSERT rather than EXPECT, because the next line dereferences the engine. The reason is
        // printed to show why a row that should succeed was refused.
        ASSERT_TRUE(engine) << c.requested << " " << reason.toStdString();
        EXPECT_EQ(engine->name(), QString::fromLatin1(c.engine)) << c.requested << " / " << (c.env ? c.env : "-")
                                                                  << " / " << c.device;
    }
    // Left unset for any later test in the same process.
    unsetenv("VARKUL_ENGINE");
}
