#include "EngineFactory.h"

#include "gammu/GammuEngine.h"

#include <QRegularExpression>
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
    static const QRegularExpression bluetoothAddress(QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}$"));
    if (name.isEmpty())
        name = (protocol == 1 && availableEngines().contains(QStringLiteral("native"))
                && !bluetoothAddress.match(device.trimmed()).hasMatch())
                   ? QStringLiteral("native")
                   : QStringLiteral("gammu");
    if (name == QLatin1String("gammu"))
        return std::make_unique<GammuEngine>();
#ifdef VARKUL_HAVE_NATIVE_ENGINE
    if (name == QLatin1String("native")) {
        if (protocol != 1) {
            if (reason)
                *reason = QStringLiteral("the native engine speaks AT commands only; use the gammu engine for FBus and MBus");
            return nullptr;
        }
        return createNativeEngine();
    }
#endif
    if (reason)
        *reason = QStringLiteral("unknown modem engine \"%1\" (available: %2)").arg(name, availableEngines().join(", "));
    return nullptr;
}

}  // namespace varkul::engine
