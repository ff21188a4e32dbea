// The send's settings and the operation date and time, without widgets: what
// the Parts read from the settings boxes (send interval, retries, timeout,
// validity), the sending page's boxes (delivery report, error control and its
// tolerance) and the status bar (Solar Hijri date and the time). The window's
// pages render and edit it, the status bar shows its date and time; the send
// engine's callers and varkul-cli read it. One owner: the main window holds
// one for the run, a varkul-cli command one for its send.
#pragma once

#include "SendRequest.h"

#include <QObject>

namespace varkul::sending {

class SendSettings : public QObject {
    Q_OBJECT
public:
    explicit SendSettings(QObject* parent = nullptr);

    // The settings boxes (their texts, as typed: the send converts them) and
    // the delivery-report box.
    const ControlSettings& control() const { return control_; }
    void setControl(const ControlSettings& control);
    // The error-control box and its slider.
    const ErrorControl& errorControl() const { return errorControl_; }
    void setErrorControl(const ErrorControl& errorControl);

    // The date and time the status bar shows.
    const Stamp& stamp() const { return stamp_; }
    void setStamp(const Stamp& stamp);
    // Reads the clock: today's Solar Hijri date and the time now ("hh:mm").
    void tick();

    // What a request takes from here.
    void fill(SendRequest& request) const;

signals:
    void controlChanged();
    void errorControlChanged();
    void stampChanged();

private:
    ControlSettings control_;
    ErrorControl errorControl_;
    Stamp stamp_;
};

}  // namespace varkul::sending
