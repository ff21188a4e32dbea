#include "DeliveryReports.h"

#include "Store.h"
#include "TextFile.h"

namespace varkul::incoming {

QString statusText(int status)
{
    switch (status) {
    case 1:
        return kStatusDelivered;
    case 2:
        return kStatusPending;
    default:
        return kStatusFailed;
    }
}

QString reportLine(const QString& number, const QString& time, int status)
{
    const QString gap(14, QLatin1Char(' '));
    return QStringLiteral("Number :  ") + number + gap + QStringLiteral("Time :  ") + time + gap + statusText(status);
}

ReportRoute routeReport(bool toOneNumber, const QString& number, const QString& time, int status)
{
    if (!toOneNumber || status == 2)
        return {false, reportLine(number, time, status)};
    if (status == 1)
        return {true, QStringLiteral("پیام ارسالی شما به شماره") + QStringLiteral("\n   ") + number
                          + QStringLiteral("    \n") + QStringLiteral("با موفقیت ارسال گردید") + time};
    return {true, kReportFailed};
}

bool flushReports(const QString& folder, const QString& text, QString* error)
{
    if (text.trimmed().isEmpty())
        return true;
    return TextFile::write(folder + kDeliverFile, text, error) == TextFile::Status::Ok;
}

bool appendReportLine(const QString& folder, const QString& line, QString* error)
{
    QString text;
    if (TextFile::read(folder + kDeliverFile, text, error) == TextFile::Status::Failed)
        return false;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QStringLiteral("\r\n");
    return TextFile::write(folder + kDeliverFile, text + line + QStringLiteral("\r\n"), error) == TextFile::Status::Ok;
}

bool recordReport(Store& store, int reference, const QString& number, const QString& time, int status,
                  QString* error, const QString& messageId)
{
    const RecipientTable::Match m =
        messageId.isEmpty() ? store.recipients().matchReport(reference, number, status, time)
                            : store.recipients().matchReceipt(messageId, recipients::stateOfReportStatus(status), time);
    if (m != RecipientTable::Match::Failed)
        return true;
    if (error)
        *error = store.recipients().lastError();
    return false;
}

}  // namespace varkul::incoming
