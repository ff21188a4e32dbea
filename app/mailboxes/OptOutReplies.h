// The confirmation a number gets when its reply put it on the block list:
// off unless the settings of "optout.txt" turn it on, once per number (when
// the reply added it), through the modem or centre its reply came on (the
// first one watched when that is unknown). The window and varkul-cli receive
// use it alike.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class TKylixSMS;

namespace varkul::incoming {

class Incoming;

class OptOutReplies : public QObject {
    Q_OBJECT
public:
    OptOutReplies(Incoming& incoming, const QString& folder, QObject* parent = nullptr);
    // Remembers which sender's parts come on control.
    void watch(TKylixSMS* control);

signals:
    // The confirmation went out (sent) or did not.
    void replied(const QString& number, bool sent);

private:
    void confirm(const QString& number);

    QString m_folder;
    QPointer<TKylixSMS> m_first;
    QHash<QString, QPointer<TKylixSMS>> m_via;  // sender -> the control its last part came on
};

}  // namespace varkul::incoming
