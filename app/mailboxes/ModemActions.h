#pragma once
// What the phone-memory page and the SIM credit page ask of the modem control,
// without their widgets.

#include <QList>
#include <QString>

#include <functional>

class TKylixSMS;

namespace varkul::mailboxes {

// A message held in the phone or on the SIM, as the phone-memory list shows it.
struct PhoneMessage {
    int row = 0;  // 1 for the first message read
    QString folder, status, location, time, number, concat, text;
};

inline constexpr int kPhoneMessagesMax = 51;

// "Unread", "Read", "Unsent", "Sent" for 1 to 4; any other status as its number.
QString phoneStatusText(int status);

// Reads the stored messages one by one (ReadSMS 1 for the first, 0 for each next)
// until there is none or kPhoneMessagesMax were read, handing each to add.
// False when the control or add raised an error, the control answered below
// zero (it could not read) or the device went away; the messages before it
// were added.
bool readPhoneMessages(TKylixSMS& control, const std::function<void(const PhoneMessage&)>& add);

// Dials text unchanged, once more when the control refuses. True when either call
// was accepted.
bool dialWithRetry(TKylixSMS& control, const QString& text);

// Ends the call or service exchange. True when the first EndCall succeeded;
// otherwise EndCall is called once more and false returned, whatever it gives.
bool endCallWithRetry(TKylixSMS& control);

}  // namespace varkul::mailboxes
