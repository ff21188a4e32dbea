// A tool (not a test) that draws the mailbox pages, the phone-memory page and
// the SIM credit page into PNG files: mailbox_snapshots DIR
#include "MailboxPages.h"
#include "ModemPages.h"
#include "ModemSim.h"
#include "ProgramFolder.h"
#include "Recipients.h"
#include "SendDetailsDialog.h"
#include "Schema.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace varkul::mailboxes;

namespace {
// show() then processEvents() lets layout and painting happen before grab() takes the picture; the
// saved path is printed on stdout.
void shoot(QWidget* w, const QString& file)
{
    w->show();
    QApplication::processEvents();
    w->grab().save(file);
    std::printf("%s\n", qPrintable(file));
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // The output folder is the first argument, else the current folder; mkpath creates it if it is
    // missing.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dir, ports;
    QString error;
    // Only a failure to make the databases stops the tool with 1; later failures are not checked
    // and the run still returns 0.
    if (!varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
        return 1;
    varkul::setProgramFolder(dir.path());
    varkul::Store store(dir.path());
    store.open();
    store.ensureUnsentTable();
    const char* senders[] = {"+989121234567", "+989351112233", "MCI", "+989197654321", "Irancell"};
    // Fourteen rows of each kind. Senders repeat every five; i%3==0 makes rows 0, 3, 6, 9 and 12
    // new and the rest read; odd rows are sent to a group name, even ones to a number; i%4==3
    // marks rows 3, 7 and 11 failed.
    for (int i = 0; i < 14; ++i) {
        varkul::ReceivedRow r;
        r.num = QString::fromLatin1(senders[i % 5]);
        // The digit after 1 is i%10 and the digit after 2 is i%6: for i = 13 the time is 13:21.
        r.time = QStringLiteral("1%1:2%2").arg(i % 10).arg(i % 6);
        r.date = QStringLiteral("1405/09/%1").arg(10 + i);
        r.pos = i % 3 == 0 ? varkul::store::kReceivedNew : varkul::store::kReceivedRead;
        r.matn = QStringLiteral("سلام، پیام شماره %1 رسید. با +989121234567 تماس بگیرید").arg(i + 1);
        store.appendReceived(r);
        varkul::SentRow s;
        s.num = i % 2 ? QStringLiteral("گروه دوستان و همکاران") : QStringLiteral("09121234567");
        s.time = r.time;
        s.date = QStringLiteral("1405 / 09 / %1").arg(10 + i);
        s.pos = i % 4 == 3 ? varkul::store::kSentFailed : varkul::store::kSentOk;
        s.matn = QStringLiteral("** عزیز، جلسه فردا ساعت ۱۰ برگزار می شود.");
        store.appendSent(s);
        // Rows with i%3==1 get the +98912 form, the others 0912; for i = 4 the number is
        // +989121000004.
        store.appendUnsent(QStringLiteral("علی"), QStringLiteral("رضایی %1").arg(i),
                           i % 3 == 1 ? QStringLiteral("+98912%1").arg(1000000 + i)
                                      : QStringLiteral("0912%1").arg(1000000 + i));
    }
    // The recipients of the last send: "+98…" members, sent and delivered times.
    {
        varkul::RecipientTable& t = store.recipients();
        const auto send = t.startSend(QStringLiteral("گروه دوستان"), QStringLiteral("2026-12-17 10:00:00"));
        const char* states[] = {"delivered", "sent", "failed", "delivered", "undelivered"};
        // Odd members get the +98912 form, even ones 0935; i + 1 goes both into the result and
        // into matchReport, which ties each report to its member.
        for (int i = 0; i < 5; ++i) {
            const QString number = i % 2 ? QStringLiteral("+98912100000%1").arg(i) : QStringLiteral("0935200000%1").arg(i);
            const bool failed = QLatin1String(states[i]) == QLatin1String("failed");
            t.add(*send, varkul::RecipientResult{number, QStringLiteral("علی"), QStringLiteral("COM1, 115200"),
                                                 failed ? varkul::recipients::kFailed : varkul::recipients::kSent, {},
                                                 {QString::number(i + 1)}, 1, QStringLiteral("2026-12-17 10:0%1:15").arg(i),
                                                 QStringLiteral("رضایی")});
            // Only delivered and undelivered get a report, with code 1 and 3; sent stays without
            // one, and failed is added with kFailed.
            if (QLatin1String(states[i]) != QLatin1String("sent") && !failed)
                t.matchReport(i + 1, number, QLatin1String(states[i]) == QLatin1String("delivered") ? 1 : 3,
                              QStringLiteral("2026-12-17 10:1%1:40").arg(i));
        }
        t.linkLogRow(*send, 1);
    }
    // While it lives, message boxes raised by the pages are recorded instead of waiting for an
    // answer.
    varkul::ui::BoxRecorder boxes;

    ReceivedPage received(store);
    received.reopen();
    received.openRow(0);
    // openRow fills the text box; setCurrentIndex also marks that row as current in the picture.
    received.DBGrid4->setCurrentIndex(received.model->index(0, 0));
    shoot(&received, out + QStringLiteral("/received.png"));

    SentPage sent(store);
    sent.reopen();
    sent.openRow(1);
    sent.DBGrid3->setCurrentIndex(sent.model->index(1, 0));
    shoot(&sent, out + QStringLiteral("/sent.png"));

    UnsentPage unsent(store);
    unsent.Memo9->setPlainText(QStringLiteral("تاریخ عملیات : 1405/09/25\nزمان عملیات : 10:20\nگروه ارسال  : دوستان\n"
                                              "ذخیره ارسالهای ناموفق از ابتدا تا انتهای گروه : دوستان"));
    unsent.Memo8->setPlainText(QStringLiteral("** عزیز، جلسه فردا ساعت ۱۰ برگزار می شود."));
    unsent.openList();
    shoot(&unsent, out + QStringLiteral("/unsent.png"));

    // Falls back to 1 when no last send is found.
    SendDetailsDialog details(store, store.recipients().lastSend().value_or(1));
    shoot(&details, out + QStringLiteral("/recipients.png"));

    modemsim::ModemSim sim;
    sim.linkAs(ports.path().toStdString(), "com1");
    // Set before Connect so the port name COM1 resolves to the simulator linked under ports.
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    sim.storeSms(QStringLiteral("+989121234567"), QStringLiteral("سلام، فردا ساعت ۱۰ جلسه داریم"), true);
    sim.storeSms(QStringLiteral("MCI"), QStringLiteral("Your credit is 1000 Rials"));
    sim.storeSms(QStringLiteral("+989351112233"), QStringLiteral("باشه، ممنون"), true, "ME");
    // A long message in two parts, stored apart.
    sim.storePdu(modemsim::ModemSim::deliverPdu(QStringLiteral("+989197654321"), QStringLiteral("بخش دوم پیام بلند"),
                                                "0500030A0202"), 1);
    sim.storePdu(modemsim::ModemSim::deliverPdu(QStringLiteral("+989197654321"), QStringLiteral("بخش اول پیام و "),
                                                "0500030A0201"), 1);
    TKylixSMS control;
    control.setEngineName(QStringLiteral("native"));
    control.setConnectionParameter(QStringLiteral("COM1, 115200"));
    // The result of Connect is not checked; the pictures are taken either way.
    control.Connect();
    PhoneMemoryPage memory(&control, [] { return true; });
    // Reads the simulator's stored messages into the page before the picture.
    memory.BitBtn11Click();
    shoot(&memory, out + QStringLiteral("/phone-memory.png"));

    SimCreditPage credit(&control, [] { return true; });
    credit.teCallNumber->setText(QStringLiteral("*140*11#"));
    // Clicks SpeedButton16 with the code in teCallNumber before the picture.
    credit.SpeedButton16->click();
    shoot(&credit, out + QStringLiteral("/sim-credit.png"));
    return 0;
}
