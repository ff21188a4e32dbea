/*
 * Connects a TKylixSMS control to an Incoming merge step and a ReportWriter, so that a received
 * part or a delivery report is acknowledged only after it is stored. The constructor builds both
 * on the same store and sends their failure signals to stderr under the command's name. attach
 * hooks up the control's two signals. finish sets the closing flag, writes the waiting reports,
 * stops the merge timer and stores what is due, and the destructor runs it too.
 */
#include "Reception.h"

#include "SolarHijri.h"
#include "Store.h"
#include "TKylixSMS.h"

#include <QTime>

#include <cstdio>

namespace varkul::cli {

Reception::Reception(Store& store, const QString& folder, int mergeWindowMs, const char* command)
{
    m_incoming = std::make_unique<incoming::Incoming>(store, m_mergeTimer, [] {
        // Each call stamps the part with the current clock time as hh:mm and today's Solar Hijri
        // date in slashed form.
        return incoming::Stamp{QTime::currentTime().toString(QStringLiteral("hh:mm")), tarikh().slashed()};
    }, mergeWindowMs);
    m_reports = std::make_unique<incoming::ReportWriter>(store, folder, true);
    const QString name = QString::fromUtf8(command);
    auto tell = [name](const QString& error) {
        std::fprintf(stderr, "%s: %s\n", name.toUtf8().constData(), error.toUtf8().constData());
    };
    QObject::connect(m_incoming.get(), &incoming::Incoming::storeFailed, tell);
    QObject::connect(m_reports.get(), &incoming::ReportWriter::failed, tell);
}

Reception::~Reception()
{
    finish();
}

void Reception::attach(TKylixSMS& control)
{
    incoming::Incoming* in = m_incoming.get();
    TKylixSMS* c = &control;
    const bool* closing = &m_closing;
    QObject::connect(c, &TKylixSMS::OnNewSMSReceived, in,
                     [in, c, closing](int, int, const QString& number, const QString& text, const QString& time,
                                      const QString& concat, int, int) {
                         // Until the part is recorded on disk the device keeps its copy.
                         if (*closing || !in->OnNewSMSReceived(number, text, concat, time))
                             c->keepReceivedInModem();
                     });
    incoming::ReportWriter* reports = m_reports.get();
    QObject::connect(c, &TKylixSMS::OnNewDeliveryReport, reports,
                     [reports, c, closing](int, int, const QString& number, const QString& time, int reference,
                                           int status) {
                         // Once closing, a report is answered false through its deferred answer
                         // and is not stored.
                         if (*closing) {
                             c->deferReportAnswer()(false);
                             return;
                         }
                         reports->add(number, time, reference, status, c->LastReportMessageId(), c->deferReportAnswer());
                     });
}

bool Reception::finish()
{
    m_closing = true;
    const bool reportsStored = m_reports->flush();
    m_mergeTimer.stop();
    // sabre runs even when the reports failed to store, because reportsStored is computed first,
    // so both kinds of pending work are always attempted.
    return m_incoming->sabre() && reportsStored;
}

}  // namespace varkul::cli
