// Every box of the program that takes a number takes Persian (U+06F0..) and
// Arabic-Indic (U+0660..) digits as ASCII ones, however they come in: typed on a
// Persian keyboard, pasted from the context menu, or dropped. The real windows,
// the real engine against the simulated modem, real SQLite files; each box is
// checked for its text and for what it feeds (the control's properties, the
// modem, the send request, the stored member, the password check, the result).
#include "ConnectionPage.h"
#include "CreditCalculatorDialog.h"
#include "DateFilterDialog.h"
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "KeyTyping.h"
#include "MainWindow.h"
#include "MemberTableModel.h"
#include "ModemBank.h"
#include "ModemOptions.h"
#include "ModemPages.h"
#include "ModemSim.h"
#include "ModemsPage.h"
#include "Pages.h"
#include "Password.h"
#include "PasswordPrompt.h"
#include "ProgramFolder.h"
#include "ProgramSettingsPage.h"
#include "Schema.h"
#include "SecurityPage.h"
#include "SendingPage.h"
#include "SmppPasswordDialog.h"
#include "ShownWindows.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QDialog>
#include <QTimer>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// These are the three routes by which text reaches a box; every row below is checked through all
// three.
enum class Way { Typed, Pasted, Dropped };

const char* name(Way w)
{
    switch (w) {
    case Way::Typed: return "typed";
    case Way::Pasted: return "pasted";
    case Way::Dropped: return "dropped";
    }
    // Reached only for a value outside the three cases.
    return "";
}

void enter(QLineEdit* box, const QString& text, Way way)
{
    // The box is cleared first, because a paste or a drop inserts into whatever text is already
    // there.
    box->clear();
    switch (way) {
    case Way::Typed:
        // Sends key events one character at a time, as typing on the keyboard would.
        varkul::test::type(box, text);
        break;
    case Way::Pasted:
        QApplication::clipboard()->setText(text);
        box->paste();  // what the context menu's paste does
        break;
    case Way::Dropped: {
        QMimeData mime;
        mime.setText(text);
        // The drop lands 2 pixels from the left at half the box's height; for a 20-pixel-high box,
        // that is (2, 10). No drag-enter precedes it.
        QDropEvent drop(QPointF(2, box->height() / 2.0), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // QObject::event is public and virtual, so calling it through the base reaches the line
        // edit's own handler, which a direct call from outside could not do.
        static_cast<QObject*>(box)->event(&drop);  // as the drag's target gets it
        break;
    }
    }
}

QString scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    // Returns the first column of the first row, or an empty string when the query fails or finds
    // no row.
    return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
}

}  // namespace

TEST(DigitBoxes, EveryNumberBoxTakesPersianDigitsHoweverTheyComeIn)
{
    QTemporaryDir dir, ports;
    varkul::setProgramFolder(dir.path() + QLatin1Char('/'));
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
        << error.toStdString();
    modemsim::ModemSim sim;
    // The simulated SIM wants the PIN 1234, so a connect succeeds only if the PIN box's value
    // reaches the modem; the final check confirms it was entered.
    sim.setPinRequired("1234");
    sim.linkAs(ports.path().toStdString(), "com1");
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    qputenv("VARKUL_ENGINE", "native");

    varkul::ui::BoxRecorder boxes;
    auto windows = std::make_unique<AppWindows>();
    TFormMain* m = showPastFirstShowing(*windows);
    TKylixSMS* control = m->KylixSMS;
    varkul::Group g;
    ASSERT_EQ(m->store->createGroup(QStringLiteral("A"), &g), varkul::Store::CreateGroupResult::Created);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(m->store->appendMember(g.gcode, varkul::Member{i, {}, {}, QStringLiteral("0912000000%1").arg(i), {}, {}}));
    // The group list is refreshed so that the pages' group lookups can find A.
    m->store->ADOQuery1()->refresh();
    // Each call hands back a database handle on the contacts connection for the reads below.
    const auto members = [&] { return QSqlDatabase(m->store->ADOConnection1()); };

    using namespace varkul;
    auto* connection = qobject_cast<modem::ConnectionPage*>(m->page(ui::PageId::Connection));
    auto* settings = qobject_cast<modem::ProgramSettingsPage*>(m->page(ui::PageId::ProgramSettings));
    auto* credit = qobject_cast<mailboxes::SimCreditPage*>(m->page(ui::PageId::SimCredit));
    // The USSD code's answer opens the reply window whenever its event is
    // taken (a later control call's wait may take it): close it there.
    QTimer ussdCloser;
    // Every 20 ms, a visible reply window is rejected, so a USSD answer that arrives during any
    // later step never blocks the test.
    QObject::connect(&ussdCloser, &QTimer::timeout, [&] {
        if (auto* reply = qobject_cast<QDialog*>(m->windows.FormUSSD); reply && reply->isVisible())
            reply->reject();
    });
    ussdCloser.start(20);
    auto* sending = qobject_cast<sending::SendingPage*>(m->page(ui::PageId::Sending));
    auto* define = qobject_cast<contacts::DefineGroupsPage*>(m->page(ui::PageId::DefineGroups));
    auto* edit = qobject_cast<contacts::EditGroupsPage*>(m->page(ui::PageId::EditGroups));
    auto* security = qobject_cast<security::SecurityPage*>(m->page(ui::PageId::Security));
    auto* prompt = qobject_cast<TForm6*>(m->windows.Form6);
    auto* dateFilter = qobject_cast<TForm7*>(m->windows.Form7);
    auto* calculator = qobject_cast<TForm9*>(m->windows.Form9);
    ASSERT_TRUE(connection && settings && credit && sending && define && edit && security && prompt && dateFilter
                && calculator);
    connection->CheckBox1->setChecked(false);

    // What the connection boxes feed: the control's settings at a connect, which
    // must reach the modem (the SIM asks for its PIN).
    const auto connectWith = [&](std::function<QString()> value) {
        return [&, value] {
            if (connection->connected())
                connection->btnDisconnectClick();
            connection->btnConnectClick();
            return connection->connected() ? value() : QStringLiteral("not connected");
        };
    };
    std::vector<sending::SendRequest> requests;
    // Send requests are collected instead of sent, so the send page's boxes can be checked without
    // the modem.
    sending->sendRequested = [&](const sending::SendRequest& r) { requests.push_back(r); };
    // Each run clears the collected requests and sends the message "x" in the given mode. Anything
    // other than exactly one request gives "no request".
    const auto sent = [&](sending::SendMode mode, std::function<QString(const sending::SendRequest&)> value) {
        return [&, mode, value] {
            requests.clear();
            sending->selectMode(mode);
            sending->setMessageText(QStringLiteral("x"));
            sending->BitBtn2Click();
            return requests.size() == 1 ? value(requests.front()) : QStringLiteral("no request");
        };
    };
    // The calculator and the member-definition page are set to group A once, before any row runs.
    calculator->FormShow();
    calculator->DBLookupComboBox1->setCurrentText(QStringLiteral("A"));
    define->DBLookupComboBox3->setCurrentIndex(m->store->ADOQuery1()->rowOfName(QStringLiteral("A")));
    define->BitBtn8Click();
    // Reads the stored number of the member with the given id from the table named by the group's
    // code.
    const auto memberNumber = [&](const QString& id) {
        return scalar(members(), QStringLiteral("select num from \"%1\" where id=%2").arg(g.gcode, id));
    };
    QLineEdit* gridEditor = nullptr;
    // Loads group A into the editing grid and opens an editor on the first row's number cell. The
    // grid's line edit is kept so the row can type into it.
    const auto openGridCell = [&] {
        edit->DBLookupComboBox2->setCurrentIndex(m->store->ADOQuery1()->rowOfName(QStringLiteral("A")));
        edit->BitBtn6Click();
        const QModelIndex cell = edit->ADOTable4->index(0, contacts::MemberTableModel::Num);
        edit->DBGrid2->setCurrentIndex(cell);
        edit->DBGrid2->edit(cell);
        gridEditor = edit->DBGrid2->findChild<QLineEdit*>();
    };
    openGridCell();
    ASSERT_NE(gridEditor, nullptr);
    // The modem list's spin boxes feed the modem the page adds.
    auto* modems = qobject_cast<modem::ModemsPage*>(m->page(ui::PageId::Modems));
    ASSERT_TRUE(modems && m->bank);
    // Adds a modem on port COM7, 9600 and reads one field from the bank's last modem. It then
    // removes that modem so the bank is left as it was; if the last modem is not the one just
    // added, the run gives "not added".
    const auto addedModem = [&](std::function<int(const modem::BankModem&)> field) {
        return [&, field] {
            modems->teModemPort->setText(QStringLiteral("COM7, 9600"));
            modems->btnAddModemClick();
            const int last = m->bank->count() - 1;
            if (last < 0 || m->bank->modem(last).parameter != QStringLiteral("COM7, 9600"))
                return QStringLiteral("not added");
            const int value = field(m->bank->modem(last));
            m->bank->remove(last);
            return QString::number(value);
        };
    };
    // A standalone dialog for an SMS-centre account, used only by its password row.
    modem::SmppPasswordDialog centrePassword(modem::SmppAccount{QStringLiteral("varkul"), QStringLiteral("smsc"), 2775},
                                             false);

    // Each row names a box, the text as it comes in, the ASCII text the box must then hold, and
    // how to read what that box feeds.
    const struct {
        const char* what;
        std::function<QLineEdit*()> box;
        QString text;     // as it comes in
        QString ascii;    // what the box then holds
        std::function<QString()> fed;
        QString fedValue; // what it feeds; the box's text when empty
    } rows[] = {
        {"PIN", [&] { return connection->tePINCode; }, QStringLiteral("۱۲۳۴"), QStringLiteral("1234"),
         connectWith([&] { return control->PINCode(); }), {}},
        {"port", [&] { return connection->teParameter; }, QStringLiteral("COM۱, ١١٥٢٠٠"), QStringLiteral("COM1, 115200"),
         connectWith([&] { return control->ConnectionParameter(); }), {}},
        {"device clock", [&] { return connection->teTime; }, QStringLiteral("۲۰۲۷-۰۱-۰۲ ٠٣:٠٤:٠٥"),
         QStringLiteral("2027-01-02 03:04:05"),
         [&] {
             // The clock is written to the modem and then read back from the simulator, to check
             // what actually arrived.
             connection->btnSetTimeClick();
             // The first 17 characters follow the yy/MM/dd,hh:mm:ss format; the line below
             // rebuilds the box's format from them by position, adding the century "20".
             const QString c = QString::fromStdString(sim.clock()).left(17);  // yy/MM/dd,hh:mm:ss
             return QStringLiteral("20%1-%2-%3 %4").arg(c.left(2), c.mid(3, 2), c.mid(6, 2), c.mid(9));
         }, {}},
        {"send timeout", [&] { return settings->teSendTimeout; }, QStringLiteral("۳۰"), QStringLiteral("30"),
         [&] { settings->options->pushSendParameters(); return QString::number(control->SendTimeout()); }, {}},
        {"send interval", [&] { return settings->teSendInterval; }, QStringLiteral("٢"), QStringLiteral("2"),
         [&] { settings->options->pushSendParameters(); return QString::number(control->SendInterval()); }, {}},
        {"retries", [&] { return settings->teSendRetryTimes; }, QStringLiteral("۳"), QStringLiteral("3"),
         [&] { settings->options->pushSendParameters(); return QString::number(control->SendRetryTimes()); }, {}},
        {"message centre", [&] { return settings->teSMSC; }, QStringLiteral("+۹۸۹۱۲۰۰۰۰۰۹۹"), QStringLiteral("+989120000099"),
         [&] { sim.setSmsc("+1"); connection->SpeedButton9Click(); return QString::fromStdString(sim.smsc()); }, {}},
        {"USSD code", [&] { return credit->teCallNumber; }, QStringLiteral("*۱۴۰#"), QStringLiteral("*140#"),
         [&] {
             // The sent commands are cleared first, so the first USSD request or dial found
             // belongs to this click.
             sim.clearCommands();
             credit->btnDialCallClick();
             for (const std::string& c : sim.commands()) {
                 if (c.rfind("AT+CUSD=1", 0) == 0)
                     return QString::fromStdString(sim.lastUssdCode());
                 if (c.rfind("ATD", 0) == 0)
                     return QString::fromStdString(sim.lastDialled());
             }
             return QStringLiteral("not asked");
         }, {}},
        {"font size", [&] { return sending->ComboBox1->lineEdit(); }, QStringLiteral("۱۴"), QStringLiteral("14"),
         [&] { return QString::number(sending->tmSMSText->font().pointSize()); }, {}},
        {"number", [&] { return sending->teSMSNumber; }, QStringLiteral("۰۹۱۲۳۴۵۶۷۸۹"), QStringLiteral("09123456789"),
         sent(sending::SendMode::Number, [](const sending::SendRequest& r) { return r.number; }), {}},
        {"range start", [&] { sending->Edit3->setText(QStringLiteral("200")); return sending->Edit2; },
         QStringLiteral("۱۰۰"), QStringLiteral("100"),
         sent(sending::SendMode::Range, [](const sending::SendRequest& r) { return QString::number(r.rangeStart); }), {}},
        {"range end", [&] { sending->Edit2->setText(QStringLiteral("1")); return sending->Edit3; },
         QStringLiteral("١٠٢"), QStringLiteral("102"),
         sent(sending::SendMode::Range, [](const sending::SendRequest& r) { return QString::number(r.rangeEnd); }), {}},
        {"filter day", [&] { return dateFilter->Edit10; }, QStringLiteral("۰۸"), QStringLiteral("08"),
         [&] { return dateFilter->day(); }, {}},
        {"filter month", [&] { return dateFilter->Edit11; }, QStringLiteral("۰۳"), QStringLiteral("03"),
         [&] { return dateFilter->month(); }, {}},
        {"member's number", [&] { return define->Edit7; }, QStringLiteral("۰۹۱۲۱۱۱۲۲۳۳"), QStringLiteral("09121112233"),
         [&] {
             // Adds the member from the box; the newest row by id holds the number as stored.
             define->BitBtn3Click();
             return scalar(members(), QStringLiteral("select num from \"%1\" order by id desc").arg(g.gcode));
         }, {}},
        {"member's number in the grid", [&] { return gridEditor; }, QStringLiteral("۰۹۳۵۱۱۱۲۲۳۳"),
         QStringLiteral("09351112233"),
         [&] {
             // Posts the grid's edit and reads member 1's stored number, then reopens an editor,
             // because the next entry needs a live one.
             edit->DBNavigator2Click();
             const QString stored = memberNumber(QStringLiteral("1"));
             openGridCell();
             return stored;
         }, {}},
        {"new password", [&] { return security->Edit69; }, QStringLiteral("۲۴۶۸"), QStringLiteral("2468"),
         [&] {
             // The confirm box gets the same password. Success is judged by the record written to
             // the program folder, not by the box.
             security->Edit70->setText(QStringLiteral("2468"));
             security->BitBtn14Click();
             const std::optional<QString> record = security::readRecord(dir.path());
             // A record that is missing or does not match gives an empty string, so the row fails.
             return record && security::matches(*record, QStringLiteral("2468")) ? QStringLiteral("2468") : QString();
         }, {}},
        {"password prompt", [&] { return prompt->Edit1; }, QStringLiteral("٢٤٦٨"), QStringLiteral("2468"),
         [&] {
             // The prompt is given a record for 2468, so it accepts only if the entered digits
             // became that ASCII text.
             prompt->setRecord(QStringLiteral("2468"));
             prompt->BitBtn1Click();
             return prompt->accepted() ? QStringLiteral("2468") : QStringLiteral("refused");
         }, {}},
        {"modem interval", [&] { return modems->seInterval->findChild<QLineEdit*>(); }, QStringLiteral("۱۲"),
         QStringLiteral("12"), addedModem([](const modem::BankModem& b) { return b.intervalSec; }), {}},
        {"modem daily limit", [&] { return modems->seDailyLimit->findChild<QLineEdit*>(); }, QStringLiteral("٥٠٠"),
         QStringLiteral("500"), addedModem([](const modem::BankModem& b) { return b.dailyLimit; }), {}},
        {"SMS-centre password", [&] { return centrePassword.passwordBox; }, QStringLiteral("pw۴۵٦"),
         QStringLiteral("pw456"),
         [&] { return centrePassword.btnOk->isEnabled() ? centrePassword.passwordBox->text() : QStringLiteral("no OK"); },
         {}},
        // A has six members by now (three added above).
        {"price", [&] { calculator->Edit2->setText(QStringLiteral("2")); return calculator->Edit1; },
         QStringLiteral("۱۵۰"), QStringLiteral("150"),
         [&] { calculator->BitBtn1Click(); return calculator->Edit3->text(); }, QStringLiteral("1800")},
        {"parts", [&] { calculator->Edit1->setText(QStringLiteral("150")); return calculator->Edit2; },
         QStringLiteral("۴"), QStringLiteral("4"),
         [&] { calculator->BitBtn1Click(); return calculator->Edit3->text(); }, QStringLiteral("3600")},
    };
    for (const auto& row : rows) {
        for (Way way : {Way::Typed, Way::Pasted, Way::Dropped}) {
            SCOPED_TRACE(std::string(row.what) + ", " + name(way));
            // The box is fetched fresh for every entry. Some getters first set a partner box, such
            // as the other end of the range or the calculator's other input, and the grid editor
            // is replaced after each of its entries.
            QLineEdit* box = row.box();
            ASSERT_NE(box, nullptr);
            enter(box, row.text, way);
            // Whatever the route, the box must hold the ASCII digits.
            EXPECT_EQ(box->text(), row.ascii);
            // An empty fedValue means the box's own ASCII text is expected. The calculator rows
            // expect a product over the six members: 150 × 2 × 6 gives 1800, and 150 × 4 × 6 gives
            // 3600.
            EXPECT_EQ(row.fed(), row.fedValue.isEmpty() ? row.ascii : row.fedValue)
                << boxes.texts().join(" | ").toStdString();
            // Boxes are cleared after each entry, so a failure message lists only the boxes from
            // that entry.
            boxes.clear();
        }
    }
    // The PIN was sent to the simulated SIM at least once.
    EXPECT_TRUE(sim.pinEntered());
    // The windows are destroyed before the program folder is reset.
    windows.reset();
    varkul::setProgramFolder(QString());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
