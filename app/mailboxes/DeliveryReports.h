// Delivery reports without widgets: the list line, the routing by send mode,
// and the flush to "deliver.txt".
#pragma once

#include <QString>

namespace varkul::incoming {

inline const QString kDeliverFile = QStringLiteral("deliver.txt");
inline const QString kNoList = QStringLiteral("هیچ لیستی موجود نمی باشد");
inline const QString kDone = QStringLiteral("عملیات انجام شد");
inline const QString kReportFailed = QStringLiteral("ارسال پیام با مشکل مواجه گردید");

// "Number :  " number, fourteen spaces, "Time :  " time.
QString reportLine(const QString& number, const QString& time);

// What a delivery report becomes: a message box (send to one number
// selected) or a line of the delivery-report list (any other send mode).
struct ReportRoute {
    bool messageBox = false;
    QString text;
};
ReportRoute routeReport(bool toOneNumber, const QString& number, const QString& time, int status);

// Writes text to "deliver.txt" of folder (replacing it) when it is not blank
// after trimming. False with *error set when the file could not be written.
bool flushReports(const QString& folder, const QString& text, QString* error = nullptr);

// Appends one line to "deliver.txt" of folder (the file is rewritten whole).
bool appendReportLine(const QString& folder, const QString& line, QString* error = nullptr);

}  // namespace varkul::incoming
