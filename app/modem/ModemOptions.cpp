/*
 * Carries the operator's option boxes to the modem control: each handler reads its box through a
 * guarded pointer, falls back to a fixed start value while the box is unbound or has been
 * destroyed, and writes one property on the control. The bind calls store the pages' boxes and
 * wire click handlers for all but flash, which therefore reaches the control only through
 * pushAtFirstShowing.
 */
#include "ModemOptions.h"

#include "TKylixSMS.h"
#include "ui/Boxes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

namespace varkul::modem {

const QString kRequestReportNote = QStringLiteral(
    "نکته : درخواست دریافت و ذخیره گزارش تحویل پیامها در هنگام ارسال گروهی , موجب کاهش سرعت ارسال می گردد");

// The QString is kept beside the UTF-8 what() text so text() returns it without decoding.
ConversionError::ConversionError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}

int strToInt(const QString& text, const QString& label)
{
    bool ok = false;
    // Blanks are trimmed first, so " 28 " gives 28; empty text or a number beyond int leaves ok
    // false and throws.
    const int value = text.trimmed().toInt(&ok);
    if (!ok) {
        QString message = QStringLiteral("'%1' is not a valid integer value").arg(text);
        if (!label.isEmpty())
            message += QStringLiteral(" (%1)").arg(label);
        throw ConversionError(message);
    }
    return value;
}

namespace {
// The state of an optional box, or its start value while it is not bound.
int ticked(const QPointer<QAbstractButton>& box, bool startValue)
{
    // A QPointer becomes null when its box is deleted, so a destroyed box also falls back to the
    // start value.
    return (box ? box->isChecked() : startValue) ? 1 : 0;
}
}  // namespace

ModemOptions::ModemOptions(TKylixSMS* control, QObject* parent) : QObject(parent), control_(control) {}

void ModemOptions::bindSettingsPage(QAbstractButton* concatenated, QAbstractButton* deleteReports,
                                    QLineEdit* timeout, QLineEdit* interval, QLineEdit* retries,
                                    QComboBox* validity)
{
    cbConcatenatedSMS = concatenated;
    cbDeleteAllReport = deleteReports;
    teSendTimeout = timeout;
    teSendInterval = interval;
    teSendRetryTimes = retries;
    cmbSMSValidity = validity;
    connect(concatenated, &QAbstractButton::clicked, this, &ModemOptions::cbConcatenatedSMSClick);
    connect(deleteReports, &QAbstractButton::clicked, this, &ModemOptions::cbDeleteAllReportClick);
}

void ModemOptions::bindFlash(QAbstractButton* flash)
{
    cbFlashSMS = flash;
}

void ModemOptions::bindRequestReport(QAbstractButton* requestReport)
{
    cbRequestReport = requestReport;
    connect(requestReport, &QAbstractButton::clicked, this, &ModemOptions::cbRequestReportClick);
}

void ModemOptions::bindRejectIncomingCall(QAbstractButton* reject)
{
    cbRejectIncomingCall = reject;
    connect(reject, &QAbstractButton::clicked, this, &ModemOptions::cbRejectIncomingCallClick);
}

void ModemOptions::cbRejectIncomingCallClick()
{
    // Start value true: calls are rejected until the SIM credit page binds its box.
    control_->setRejectIncomingCall(ticked(cbRejectIncomingCall, true));
}

void ModemOptions::cbFlashSMSClick()
{
    control_->setIsFlashSMS(ticked(cbFlashSMS, false));
    if (rerunIndicator)
        rerunIndicator();
}

void ModemOptions::cbConcatenatedSMSClick()
{
    control_->setIsConcatenatedSMS(ticked(cbConcatenatedSMS, true));
    if (rerunIndicator)
        rerunIndicator();
}

void ModemOptions::cbDeleteAllReportClick()
{
    control_->setAutoDeleteAllReport(ticked(cbDeleteAllReport, false));
}

void ModemOptions::cbRequestReportClick()
{
    // Only ticking the box can show the note; unticking it shows nothing.
    if (!cbRequestReport || !cbRequestReport->isChecked())
        return;
    // While the seam is unset the target counts as the single number, so no note appears.
    const bool single = sendTargetIsSingleNumber ? sendTargetIsSingleNumber() : true;
    if (!single)
        varkul::ui::ShowMessage(kRequestReportNote);
}

void ModemOptions::pushAtFirstShowing()
{
    cbRejectIncomingCallClick();
    cbFlashSMSClick();
    cbConcatenatedSMSClick();
    cbDeleteAllReportClick();
}

void ModemOptions::pushSendParameters()
{
    auto number = [](const QPointer<QLineEdit>& box, const QString& startValue) {
        // A bound box's accessible name labels the error; unbound boxes use start values that
        // always parse.
        return box ? strToInt(box->text(), box->accessibleName()) : strToInt(startValue);
    };
    control_->setRequestDeliveryReport(ticked(cbRequestReport, false));
    control_->setSendInterval(number(teSendInterval, QStringLiteral("1")));
    control_->setSendRetryTimes(number(teSendRetryTimes, QStringLiteral("1")));
    control_->setSendTimeout(number(teSendTimeout, QStringLiteral("28")));
    // The combo's zero-based index maps to a one-based validity; an unbound combo gives 6.
    control_->setSMSValidity(cmbSMSValidity ? cmbSMSValidity->currentIndex() + 1 : 6);
}

}  // namespace varkul::modem
