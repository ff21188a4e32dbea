/*
 * Turns the modem control's per-message and call answers into what the phone-memory and SIM credit
 * pages need. readPhoneMessages walks the device memory in one pass and fills a PhoneMessage per
 * reading. The dial and end-call helpers wrap a single retry around the control's calls.
 */
#include "ModemActions.h"

#include "TKylixSMS.h"

#include <exception>

namespace varkul::mailboxes {

QString phoneStatusText(int status)
{
    switch (status) {
    case 1: return QStringLiteral("Unread");
    case 2: return QStringLiteral("Read");
    case 3: return QStringLiteral("Unsent");
    case 4: return QStringLiteral("Sent");
    default: return QString::number(status);
    }
}

bool readPhoneMessages(TKylixSMS& control, const std::function<void(const PhoneMessage&)>& add)
{
    try {
        for (int i = 0; i < kPhoneMessagesMax; ++i) {
            // 1 restarts the reading at the first stored message, 0 moves to the next, so the loop
            // reads at most 51 messages in one pass.
            const int r = control.ReadSMS(i == 0 ? 1 : 0);
            if (r < 0)
                return false;  // the control could not read the device's memory
            if (r == 0)
                return control.IsConnected();  // the device went away while it was read
            PhoneMessage m;
            m.row = i + 1;
            m.folder = control.GetFolderName(control.LastReadSMSFolder());
            m.status = phoneStatusText(control.LastReadSMSStatus());
            m.location = QString::number(control.LastReadSMSLocation());
            m.time = control.LastReadSMSTime();
            m.number = control.LastReadSMSNumber();
            m.concat = control.LastReadSMSConcatenatedInfo();
            m.text = control.LastReadSMSText();
            add(m);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool dialWithRetry(TKylixSMS& control, const QString& text)
{
    // The second Dial runs only when the first answered zero or below.
    return control.Dial(text) > 0 || control.Dial(text) > 0;
}

bool endCallWithRetry(TKylixSMS& control)
{
    if (control.EndCall() > 0)
        return true;
    // The second attempt's answer is ignored, so the caller reports no success even if this one
    // works.
    control.EndCall();
    return false;
}

}  // namespace varkul::mailboxes
