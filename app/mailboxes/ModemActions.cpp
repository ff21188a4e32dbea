#include "ModemActions.h"

#include "Incoming.h"
#include "TKylixSMS.h"

#include <algorithm>

#include <exception>

namespace varkul::mailboxes {

QString phoneStatusText(int status)
{
    switch (status) {
    case 1: return QStringLiteral("خوانده نشده");
    case 2: return QStringLiteral("خوانده شده");
    case 3: return QStringLiteral("ارسال نشده");
    case 4: return QStringLiteral("ارسال شده");
    default: return QString::number(status);
    }
}

bool readPhoneMessages(TKylixSMS& control, const std::function<void(const PhoneMessage&)>& add)
{
    try {
        for (int i = 0; i < kPhoneMessagesMax; ++i) {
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

namespace {

struct Concat {
    bool valid = false;
    QString reference;
    int part = 0, total = 0;
};

Concat concatOf(const QString& info)
{
    const QStringList f = info.split(u',');
    if (f.size() != 3)
        return {};
    bool partOk = false, totalOk = false;
    const int part = f[1].trimmed().toInt(&partOk);
    const int total = f[2].trimmed().toInt(&totalOk);
    if (!partOk || !totalOk || f[0].trimmed().isEmpty() || total < 2 || part < 1 || part > total)
        return {};
    return {true, f[0].trimmed(), part, total};
}

}  // namespace

QList<PhoneMessage> joinStoredParts(const QList<PhoneMessage>& messages)
{
    struct Joined {
        PhoneMessage first;
        Concat concat;
        QList<std::pair<int, const PhoneMessage*>> parts;  // (part number, part)
    };
    QList<Joined> out;
    for (const PhoneMessage& m : messages) {
        const Concat c = concatOf(m.concat);
        if (c.valid) {
            auto same = std::find_if(out.begin(), out.end(), [&](const Joined& j) {
                return j.concat.valid && j.concat.reference == c.reference && j.concat.total == c.total
                       && j.first.folder == m.folder && j.first.number == m.number;
            });
            if (same != out.end()) {
                same->parts.append({c.part, &m});
                continue;
            }
        }
        out.append({m, c, {{c.part, &m}}});
    }
    QList<PhoneMessage> result;
    result.reserve(out.size());
    for (Joined& j : out) {
        PhoneMessage m = j.first;
        if (j.concat.valid && j.parts.size() > 1) {
            std::stable_sort(j.parts.begin(), j.parts.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            QList<incoming::Part> parts;
            QStringList locations, numbers;
            for (const auto& [part, p] : j.parts) {
                parts.append({p->number, p->text, p->concat});
                locations << p->location;
                numbers << QString::number(part);
            }
            m.text = incoming::joinParts(parts);
            m.location = locations.join(QStringLiteral(", "));
            m.concat = j.concat.reference + u',' + numbers.join(u'+') + u',' + QString::number(j.concat.total);
        }
        m.row = int(result.size()) + 1;
        result.append(m);
    }
    return result;
}

bool dialWithRetry(TKylixSMS& control, const QString& text)
{
    return control.Dial(text) > 0 || control.Dial(text) > 0;
}

bool endCallWithRetry(TKylixSMS& control)
{
    if (control.EndCall() > 0)
        return true;
    control.EndCall();
    return false;
}

}  // namespace varkul::mailboxes
