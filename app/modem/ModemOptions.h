// The operator's modem options and how they reach the modem control.
//
// The option boxes live on three pages: concatenation, report deletion and
// the send parameters on the program settings page, the flash choice and the
// delivery-report box on the sending page, call rejection on the SIM credit
// page. This object holds the handlers of all of them. The settings page
// binds its own boxes; the sending page and the SIM credit page bind theirs
// with the bind...() calls. Until a box is bound, its handler pushes the
// box's start value (flash 0, reject calls 1, delivery report 0).
//
// The pushes are property writes on the control and work while not connected.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class TKylixSMS;

namespace varkul::modem {

// A box that should hold a whole number does not. The text is the
// conversion error shown to the operator.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& text);
    QString text() const { return text_; }

private:
    QString text_;
};

// The whole number in text (blanks around it allowed); throws ConversionError
// naming the text and, when given, the box's label.
int strToInt(const QString& text, const QString& label = QString());

class ModemOptions : public QObject {
    Q_OBJECT
public:
    explicit ModemOptions(TKylixSMS* control, QObject* parent = nullptr);

    // --- boxes (null until bound) -------------------------------------------
    // Program settings page.
    QPointer<QAbstractButton> cbConcatenatedSMS;
    QPointer<QAbstractButton> cbDeleteAllReport;
    QPointer<QLineEdit> teSendTimeout;
    QPointer<QLineEdit> teSendInterval;
    QPointer<QLineEdit> teSendRetryTimes;
    QPointer<QComboBox> cmbSMSValidity;
    // Sending page and SIM credit page.
    QPointer<QAbstractButton> cbFlashSMS;
    QPointer<QAbstractButton> cbRequestReport;
    QPointer<QAbstractButton> cbRejectIncomingCall;

    // Binds the settings page's boxes and connects their click handlers.
    void bindSettingsPage(QAbstractButton* concatenated, QAbstractButton* deleteReports, QLineEdit* timeout,
                          QLineEdit* interval, QLineEdit* retries, QComboBox* validity);
    // Flash choice of the sending page. Only the first showing pushes it:
    // choosing it later changes nothing on the control.
    void bindFlash(QAbstractButton* flash);
    // Delivery-report box of the sending page: a click may show a note; the
    // value goes out with the send parameters.
    void bindRequestReport(QAbstractButton* requestReport);
    // Call rejection box of the SIM credit page: pushed on click.
    void bindRejectIncomingCall(QAbstractButton* reject);

    // --- seams to later pages ---------------------------------------------------
    // Reruns the message editor's length and coding indicator (after the
    // concatenation or flash property changed). Empty until the editor exists.
    std::function<void()> rerunIndicator;
    // True while the sending page's target is the single number
    // ("ارسال به شماره"). Empty: treated as the single number.
    std::function<bool()> sendTargetIsSingleNumber;

    // --- handlers ------------------------------------------------------------------
    void cbRejectIncomingCallClick();
    void cbFlashSMSClick();
    void cbConcatenatedSMSClick();
    void cbDeleteAllReportClick();
    void cbRequestReportClick();

    // First showing of the main window: the four option handlers in order
    // (reject calls, flash, concatenation, delete reports).
    void pushAtFirstShowing();

    // Before the first SendSMS for each number: RequestDeliveryReport,
    // SendInterval, SendRetryTimes, SendTimeout, SMSValidity, in this order.
    // A box without a whole number throws ConversionError; the properties
    // written before it keep their new values, the rest stay as they were.
    void pushSendParameters();

    TKylixSMS* control() const { return control_; }

private:
    TKylixSMS* control_;
};

// The note shown when delivery reports are asked for a group send.
extern const QString kRequestReportNote;

}  // namespace varkul::modem
