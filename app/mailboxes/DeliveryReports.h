// Delivery reports without widgets: the list line, the routing by send mode,
// and the flush to "deliver.txt".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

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
// centre is still trying, 5 accepted, 6 unknown, anything else not delivered.
inline const QString kStatusDelivered = QStringLiteral("تحویل شد");
inline const QString kStatusPending = QStringLiteral("در انتظار");
inline const QString kStatusFailed = QStringLiteral("تحویل نشد");
// An SMS centre's final states that say neither: ACCEPTD and UNKNOWN.
inline const QString kStatusAccepted = QStringLiteral("پذیرفته شد");
inline const QString kStatusUnknown = QStringLiteral("نامعلوم");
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

// Appends one line to "deliver.txt" of folder.
bool appendReportLine(const QString& folder, const QString& line, QString* error = nullptr);
// Appends lines to "deliver.txt" of folder, on the disk (fdatasync) when it
// returns true. A file not yet in the form TextFile writes (UTF-8 with its
// mark, CR LF, ending with a line break) is first rewritten in it.
bool appendReportLines(const QString& folder, const QStringList& lines, QString* error = nullptr);

// Delivery reports stored in batches, as varkul-cli receive and send store
// them: each report's line is appended to "deliver.txt" (when writeLines) and
// the report matched in the recipients table; a batch goes to the disk in one
// append and one transaction as soon as the reports that came meanwhile are
// taken (kBatchMs after the first, or at kMaxBatch reports; while one batch
// is written the next gathers), and only then
// is each report's answer called, with true. A batch that cannot be written is
// answered false (an SMS centre offers those reports again) and the failure
// is told through failed().
class ReportWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchMs = 2;
    static constexpr int kMaxBatch = 2000;

    ReportWriter(Store& store, const QString& folder, bool writeLines, QObject* parent = nullptr);
    ~ReportWriter() override;

    // One report as the control raises it; answer (may be empty) is called once it is stored.
    void add(const QString& number, const QString& time, int reference, int status, const QString& messageId,
             std::function<void(bool)> answer = {});
    // Writes what waits now. True when it is stored (or nothing waited).
    bool flush();
    qint64 storedCount() const { return m_stored; }

signals:
    void failed(const QString& error);

private:
    struct Report {
        QString number, time, messageId;
        int reference = 0, status = 0;
        std::function<void(bool)> answer;
    };
    Store& m_store;
    QString m_folder;
    bool m_writeLines;
    std::vector<Report> m_batch;
    QTimer m_timer;
    qint64 m_stored = 0;
};

}  // namespace varkul::incoming
