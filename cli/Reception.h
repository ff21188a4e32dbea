// What a connection receives, stored as varkul-cli receive stores it, for
// every command that keeps a connection open (receive, and send while it
// sends): received parts go through the merge step (Incoming: its journal,
// merge window and store step) and leave the device, or are answered to an SMS
// centre, only once they are in the journal; delivery reports go in batches to
// "deliver.txt" and the recipients table (incoming::ReportWriter) and are
// answered only once stored. Nothing is acknowledged before it is on disk.
#pragma once

#include "DeliveryReports.h"
#include "Incoming.h"

#include <QTimer>

#include <memory>

class TKylixSMS;

namespace varkul {
class Store;
}

namespace varkul::cli {

class Reception {
public:
    // command: the name that starts its messages on stderr ("varkul-cli receive").
    Reception(Store& store, const QString& folder, int mergeWindowMs, const char* command);
    ~Reception();

    incoming::Incoming& incoming() { return *m_incoming; }
    incoming::ReportWriter& reports() { return *m_reports; }
    // Stores what control raises: received parts and delivery reports.
    void attach(TKylixSMS& control);
    // Writes the reports that wait and stores the messages that are due; from
    // then on what arrives is not taken (the device keeps it, a centre is
    // told to offer it again), so nothing is stored that the closing line
    // could no longer acknowledge. True when nothing due is left unstored.
    bool finish();

private:
    QTimer m_mergeTimer;
    std::unique_ptr<incoming::Incoming> m_incoming;
    std::unique_ptr<incoming::ReportWriter> m_reports;
    bool m_closing = false;
};

}  // namespace varkul::cli
