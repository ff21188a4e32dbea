// Delivery reports without widgets: the list line, the routing by send mode,
// and the flush to "deliver.txt".
#pragma once

#include <QString>

namespace varkul {
class Store;
}

namespace varkul::incoming {

inline const QString kDeliverFile = QStringLiteral("deliver.txt");
inline const QString kNoList = QStringLiteral("هیچ لیستی موجود نمی باشد");
inline const QString kDone = QStringLiteral("عملیات انجام شد");
inline const QString kReportFailed = QStringLiteral("ارسال پیام با مشکل مواجه گردید");
// Shown when "deliver.txt" could not be written.
inline const QString kReportsKept =
    QStringLiteral("گزارش های تحویل در فایل \"deliver.txt\" ذخیره نشد و در برنامه نگه داشته شد.");

// The status of a delivery report as the list shows it: 1 delivered, 2 the
// centre is still trying, anything else not delivered.
inline const QString kStatusDelivered = QStringLiteral("تحویل شد");
inline const QString kStatusPending = QStringLiteral("در انتظار");
inline const QString kStatusFailed = QStringLiteral("تحویل نشد");
QString statusText(int status);

// "Number :  " number, fourteen spaces, "Time :  " time, then fourteen
// spaces and the status in Persian.
QString reportLine(const QString& number, const QString& time, int status);

// What a delivery report becomes. With send to one number selected: a box
// saying the message was delivered (status 1) or could not be (a final
// failure); a report that the centre is still trying is no failure and goes
// to the list. With any other send mode: a line of the delivery-report list.
struct ReportRoute {
    bool messageBox = false;
    QString text;
};
ReportRoute routeReport(bool toOneNumber, const QString& number, const QString& time, int status);

// Writes text to "deliver.txt" of folder (replacing it) when it is not blank
// after trimming. False with *error set when the file could not be written.
bool flushReports(const QString& folder, const QString& text, QString* error = nullptr);

// Every report the modem raises, beside its line or box: matched to the
// recipient it is for in the recipients table of store (kept as unmatched when
// it matches nothing); an SMS centre's receipt (messageId, the control's
// LastReportMessageId()) by its message id. False with *error when the table
// could not be written.
bool recordReport(Store& store, int reference, const QString& number, const QString& time, int status,
                  QString* error = nullptr, const QString& messageId = QString());

// Appends one line to "deliver.txt" of folder (the file is rewritten whole).
bool appendReportLine(const QString& folder, const QString& line, QString* error = nullptr);

}  // namespace varkul::incoming
