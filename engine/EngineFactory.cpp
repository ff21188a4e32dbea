/*
 * Picks and builds the engine for a connection from the name asked for, the VARKUL_ENGINE variable
 * or the protocol and device. availableEngines lists what this build holds, and createEngine
 * returns null with a reason when the choice cannot be met.
 */
#include "EngineFactory.h"

#include "ConnectionChecks.h"
#include "gammu/GammuEngine.h"

#ifdef VARKUL_HAVE_NATIVE_ENGINE
#include "native/NativeEngine.h"
#endif

namespace varkul::engine {

QStringList availableEngines()
{
    QStringList names{QStringLiteral("gammu")};
#ifdef VARKUL_HAVE_NATIVE_ENGINE
    names << QStringLiteral("native");
#endif
    return names;
}

std::unique_ptr<ModemEngine> createEngine(const QString& requested, int protocol, QString* reason, const QString& device)
{
    QString name = requested.trimmed().toLower();
    if (name.isEmpty())
        name = qEnvironmentVariable("VARKUL_ENGINE").trimmed().toLower();
    // E.g. no name, protocol 1, native built in, device /dev/ttyUSB0 gives native; the same with a
    // Bluetooth address or protocol 2 gives gammu.
    if (name.isEmpty())
        name = (protocol == 1 && availableEngines().contains(QStringLiteral("native"))
                && !isBluetoothAddress(device))
                   ? QStringLiteral("native")
                   : QStringLiteral("gammu");
    if (name == QLatin1String("gammu"))
        return std::make_unique<GammuEngine>();
#ifdef VARKUL_HAVE_NATIVE_ENGINE
    if (name == QLatin1String("native")) {
        // A name asked for explicitly is honoured even for a Bluetooth address, but not for FBus
        // or MBus.
        if (protocol != 1) {
            if (reason)
                *reason = QStringLiteral("the native engine speaks AT commands only; use the gammu engine for FBus and MBus");
            return nullptr;
        }
        return createNativeEngine();
    }
#endif
    // Any unmatched name ends here, including "native" in a build without it.
    if (reason)
        *reason = QStringLiteral("unknown modem engine \"%1\" (available: %2)").arg(name, availableEngines().join(", "));
    return nullptr;
}

}  // namespace varkul::engine
