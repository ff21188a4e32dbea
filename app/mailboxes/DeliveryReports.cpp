#include "DeliveryReports.h"

#include "TextFile.h"

namespace varkul::incoming {

QString reportLine(const QString& number, const QString& time)
{
    return QStringLiteral("Number :  ") + number + QString(14, QLatin1Char(' ')) + QStringLiteral("Time :  ") + time;
}

ReportRoute routeReport(bool toOneNumber, const QString& number, const QString& time, int status)
{
    if (!toOneNumber)
        return {false, reportLine(number, time)};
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

}  // namespace varkul::incoming
