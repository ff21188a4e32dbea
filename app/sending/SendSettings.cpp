#include "SendSettings.h"

#include "SolarHijri.h"

#include <QTime>

namespace varkul::sending {

// Until the clock is read, what the status bar shows at start.
SendSettings::SendSettings(QObject* parent)
    : QObject(parent), stamp_{QStringLiteral("0000"), QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00:00")}
{
}

void SendSettings::setControl(const ControlSettings& control)
{
    if (control == control_)
        return;
    control_ = control;
    emit controlChanged();
}

void SendSettings::setErrorControl(const ErrorControl& errorControl)
{
    if (errorControl == errorControl_)
        return;
    errorControl_ = errorControl;
    emit errorControlChanged();
}

void SendSettings::setStamp(const Stamp& stamp)
{
    if (stamp == stamp_)
        return;
    stamp_ = stamp;
    emit stampChanged();
}

void SendSettings::tick()
{
    const SolarDate today = tarikh();
    stamp_ = Stamp{today.e3(), today.e2(), today.e1(), QTime::currentTime().toString(QStringLiteral("hh:mm"))};
    emit stampChanged();  // every tick: whatever shows it shows the clock again
}

void SendSettings::fill(SendRequest& request) const
{
    request.control = control_;
    request.errorControl = errorControl_;
}

}  // namespace varkul::sending
