/*
 * Formats delivery reports as fixed-width lines, stores them in kDeliverFile of a folder, and
 * records them in the Store's recipients table. ReportWriter queues reports from add. On its
 * timer, at kMaxBatch or on destruction, flush appends all queued lines in one write, records each
 * report, commits the table, then gives every answer callback the one shared result.
 */
#include "DeliveryReports.h"

#include "FileLimits.h"
#include "Store.h"
#include "TextFile.h"

#include <QFile>

#include <unistd.h>

namespace varkul::incoming {

QString statusText(int status)
{
    // Only 1, 2, 5 and 6 have their own texts; any other code, 0 or negative included, reads as
    // kStatusFailed.
    switch (status) {
    case 1:
        return kStatusDelivered;
    case 2:
        return kStatusPending;
    case 5:
        return kStatusAccepted;
    case 6:
        return kStatusUnknown;
    default:
        return kStatusFailed;
    }
}

QString reportLine(const QString& number, const QString& time, int status)
{
    // Example: number "0912", time "10:00", status 2 gives "Number :  0912", 14 spaces, "Time :
    // 10:00", 14 spaces, then kStatusPending.
    const QString gap(14, QLatin1Char(' '));
    return QStringLiteral("Number :  ") + number + gap + QStringLiteral("Time :  ") + time + gap + statusText(status);
}

ReportRoute routeReport(bool toOneNumber, const QString& number, const QString& time, int status)
{
    // A report not sent to one number, or with status 2, 5 or 6, becomes a list line flagged
    // false. For a single number, status 1 gives a message with number and time, and any other
    // status, such as 3, gives kReportFailed; both are flagged true.
    if (!toOneNumber || status == 2 || status == 5 || status == 6)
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
    return appendReportLines(folder, {line}, error);
}

bool appendReportLines(const QString& folder, const QStringList& lines, QString* error)
{
    const QString path = folder + kDeliverFile;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Appended to only in TextFile's form: a file of another encoding or
        // without its last line break is rewritten once.
        const QByteArray head = file.read(3);
        // A file of 3 bytes or fewer counts as ending in a break; a longer one must end in CR LF.
        const bool endsWithBreak = file.size() <= 3 || (file.seek(file.size() - 2) && file.read(2) == "\r\n");
        file.close();
        // EF BB BF is the UTF-8 byte-order mark. A file lacking it or its closing CR LF goes once
        // through TextFile read and write, gaining CR LF when non-empty text lacks a newline.
        if (head != "\xEF\xBB\xBF" || !endsWithBreak) {
            QString text;
            if (TextFile::read(path, text, error) == TextFile::Status::Failed)
                return false;
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                text += QStringLiteral("\r\n");
            if (TextFile::write(path, text, error) != TextFile::Status::Ok)
                return false;
        }
    }
    QByteArray bytes;
    // The mark is written only for a new file: lines "a" and "b" into a new file give the mark,
    // "a\r\n", "b\r\n".
    if (!QFile::exists(path))
        bytes = "\xEF\xBB\xBF";
    for (const QString& line : lines)
        bytes += TextFile::toCrLf(line).toUtf8() + "\r\n";
    // fdatasync pushes the bytes to disk. A failed open, short write, flush or sync all give the
    // same error text with the byte count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush()
        || ::fdatasync(file.handle()) != 0) {
        if (error)
            *error = files::writeFailedText(path, file.errorString(), bytes.size());
        return false;
    }
    return true;
}

bool recordReport(Store& store, int reference, const QString& number, const QString& time, int status,
                  QString* error, const QString& messageId)
{
    const RecipientTable::Match m =
        messageId.isEmpty() ? store.recipients().matchReport(reference, number, status, time)
                            : store.recipients().matchReceipt(messageId, recipients::stateOfReportStatus(status), time);
    // Every match result except Failed counts as success.
    if (m != RecipientTable::Match::Failed)
        return true;
    if (error)
        *error = store.recipients().lastError();
    return false;
}

}  // namespace varkul::incoming

namespace varkul::incoming {

ReportWriter::ReportWriter(Store& store, const QString& folder, bool writeLines, QObject* parent)
    : QObject(parent), m_store(store), m_folder(folder), m_writeLines(writeLines)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kBatchMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
}

ReportWriter::~ReportWriter()
{
    flush();
}

void ReportWriter::add(const QString& number, const QString& time, int reference, int status, const QString& messageId,
                       std::function<void(bool)> answer)
{
    m_batch.push_back(Report{number, time, messageId, reference, status, std::move(answer)});
    // A batch is written at the latest kBatchMs after its first report, since later adds do not
    // restart the timer, or at once on reaching kMaxBatch.
    if (int(m_batch.size()) >= kMaxBatch)
        flush();
    else if (!m_timer.isActive())
        m_timer.start();
}

bool ReportWriter::flush()
{
    m_timer.stop();
    if (m_batch.empty())
        return true;
    std::vector<Report> batch;
    // Swapping first sends reports added from answer callbacks into a new batch.
    batch.swap(m_batch);
    QString error;
    bool ok = true;
    if (m_writeLines) {
        QStringList lines;
        lines.reserve(qsizetype(batch.size()));
        for (const Report& r : batch)
            lines << reportLine(r.number, r.time, r.status);
        ok = appendReportLines(m_folder, lines, &error);
    }
    // The recipients table in the same batch: queued, then written in one transaction.
    if (ok && m_store.messagesOpen()) {
        for (const Report& r : batch)
            if (!(ok = recordReport(m_store, r.reference, r.number, r.time, r.status, &error, r.messageId)))
                break;
        if (ok && !m_store.recipients().flush()) {
            ok = false;
            error = m_store.recipients().lastError();
        }
    }
    if (ok)
        m_stored += qint64(batch.size());
    // All answers get the batch's single result, and failed is emitted once afterwards.
    for (Report& r : batch)
        if (r.answer)
            r.answer(ok);
    if (!ok)
        emit failed(error);
    return ok;
}

}  // namespace varkul::incoming
