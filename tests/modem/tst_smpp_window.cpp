// An SMS centre in the window, through real widgets (offscreen) against the
// test SMS centre: the connection page binds by an SMPP parameter after its
// password prompt, shows the centre's information and keeps the parameter
// (never the password); a wrong password says so and is asked again; the
// modem list takes an SMPP entry, connects it and keeps it (without password)
// over a restart, and its port search leaves it alone. The secret store is
// tried for real only where a secret service runs; elsewhere its absence is.
// Saves pictures of the pages to /work/shots/smpp/.
#include "ModemFixture.h"
#include "ModemsPage.h"
#include "SecretStore.h"
#include "SenderBuilder.h"
#include "SmppPasswordDialog.h"
#include "SmppPasswords.h"
#include "SmppSim.h"

#include "KeyTyping.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace varkul::modem;
using smppsim::SmppSim;

namespace {

const QString kPassword = QStringLiteral("Pw7#xq");

void saveShot(QWidget* w, const QString& name)
{
    if (QDir().mkpath(QStringLiteral("/work/shots/smpp")))
        w->grab().save(QStringLiteral("/work/shots/smpp/") + name);
}

// Answers the password prompts as they come, in order: each answer is typed
// into the password box (key by key) and confirmed; a null answer cancels.
// Once its answers are used up it leaves further prompts alone.
// Records whether the keep box could be ticked at each prompt.
class PromptAnswerer {
public:
    explicit PromptAnswerer(QList<QString> answers, bool keep = false) : answers_(std::move(answers)), keep_(keep)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    int asked() const { return asked_; }
    QStringList accounts() const { return accounts_; }
    QList<bool> keepEnabled() const { return keepEnabled_; }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<SmppPasswordDialog*>(w);
            if (answers_.isEmpty() || !dialog || !dialog->isVisible() || dialog->property("answered").toBool())
                continue;
            dialog->setProperty("answered", true);
            ++asked_;
            accounts_ << dialog->accountLabel->text();
            keepEnabled_ << dialog->keepBox->isEnabled();
            const QString answer = answers_.takeFirst();
            if (answer.isNull()) {
                dialog->btnCancel->click();
                continue;
            }
            EXPECT_EQ(dialog->passwordBox->echoMode(), QLineEdit::Password);
            EXPECT_FALSE(dialog->btnOk->isEnabled());
            varkul::test::type(dialog->passwordBox, answer);
            if (keep_ && dialog->keepBox->isEnabled())
                dialog->keepBox->setChecked(true);
            if (asked_ == 1)
                saveShot(dialog, QStringLiteral("password-dialog.png"));
            dialog->btnOk->click();
        }
    }

    QTimer timer_;
    QList<QString> answers_;
    bool keep_;
    int asked_ = 0;
    QStringList accounts_;
    QList<bool> keepEnabled_;
};

// Every file under folder that holds `secret`.
QStringList filesHolding(const QString& folder, const QString& secret)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret.toUtf8()))
            found << f.fileName();
    }
    return found;
}


class SmppConnection : public modemtest::ModemFixture {
protected:
    void SetUp() override
    {
        ModemFixture::SetUp();
        sim.setAccount(QStringLiteral("varkul"), kPassword);
        main->resize(900, 620);
        main->setCurrentPage(varkul::ui::PageId::Connection);
        main->show();
    }
    SmppSim sim;
};

}  // namespace

TEST(SmppAccounts, ParametersAndRefusals)
{
    const auto account = smppAccount(QStringLiteral(" smpp://acme@10.0.0.5:2775?window=50&source=Shop "));
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->text(), "acme@10.0.0.5:2775");
    EXPECT_EQ(smppAccount(QStringLiteral("smpps://acme@gw.example:3550"))->port, 3550);
    QString why;
    EXPECT_FALSE(smppAccount(QStringLiteral("COM3, 9600"), &why));
    EXPECT_TRUE(why.isEmpty());
    // A password in the parameter is refused: it never reaches a side file this way.
    EXPECT_FALSE(smppAccount(QStringLiteral("smpp://acme:secret@10.0.0.5:2775"), &why));
    EXPECT_FALSE(why.isEmpty());

    EXPECT_TRUE(isSmppParameter(QStringLiteral("smpp://a@h:1")));
    EXPECT_FALSE(isSmppParameter(QStringLiteral("COM1, 9600")));
    EXPECT_EQ(portOf(QStringLiteral("smpp://acme@10.0.0.5:2775?window=50")), "smpp://acme@10.0.0.5:2775");
    EXPECT_EQ(portOf(QStringLiteral("COM3, 9600")), "COM3");

    EXPECT_TRUE(smppLoginRefused(QStringLiteral("no SMPP session with h:1: the centre refused bind_transceiver: "
                                                "ESME_RINVPASWD (0xe)")));
    EXPECT_TRUE(smppLoginRefused(QStringLiteral("refused bind_transmitter: ESME_RINVSYSID (0xf)")));
    EXPECT_FALSE(smppLoginRefused(QStringLiteral("no SMPP session with 127.0.0.1:9")));
}

// Runs the store for real where a secret service answers; otherwise shows
// that its absence costs nothing: the operator is asked, nothing is stored.
TEST(SecretStoreTest, PasswordsComeFromMemoryTheStoreOrTheOperator)
{
    const QString parameter = QStringLiteral("smpp://vtest%1@127.0.0.1:1?window=5")
                                  .arg(QCoreApplication::applicationPid());
    const SmppAccount account = *smppAccount(parameter);
    int asked = 0;
    bool canKeep = true;
    auto ask = [&](const SmppAccount& a, bool keep) -> std::optional<PasswordAnswer> {
        EXPECT_EQ(a, account);
        ++asked;
        canKeep = keep;
        return PasswordAnswer{QStringLiteral("s3cret"), true};
    };
    EXPECT_EQ(SmppPasswords().passwordFor(QStringLiteral("COM1, 9600")), std::nullopt);

    SmppPasswords run1;
    run1.setAsk(ask);
    EXPECT_EQ(run1.passwordFor(parameter), "s3cret");
    EXPECT_EQ(run1.passwordFor(parameter), "s3cret");  // remembered for the run
    EXPECT_EQ(asked, 1);

    SmppPasswords run2;  // the next run
    run2.setAsk(ask);
    if (!SecretStore::available()) {
        EXPECT_FALSE(canKeep);
        EXPECT_EQ(SecretStore::lookup(account), std::nullopt);
        EXPECT_FALSE(SecretStore::store(account, QStringLiteral("x")));
        EXPECT_EQ(run2.passwordFor(parameter), "s3cret");
        EXPECT_EQ(asked, 2);  // asked again: nothing was kept
    } else {
        EXPECT_TRUE(canKeep);
        EXPECT_EQ(SecretStore::lookup(account), "s3cret");
        EXPECT_EQ(run2.passwordFor(parameter), "s3cret");
        EXPECT_EQ(asked, 1);  // from the store
    }
    // A refused password is forgotten here and in the store.
    run2.forget(parameter);
    EXPECT_EQ(SecretStore::lookup(account), std::nullopt);
    const int before = asked;
    run2.passwordFor(parameter);
    EXPECT_EQ(asked, before + 1);
    SecretStore::clear(account);

    // A cancelled prompt gives no password and remembers nothing.
    SmppPasswords run3;
    run3.setAsk([](const SmppAccount&, bool) { return std::optional<PasswordAnswer>{}; });
    EXPECT_EQ(run3.passwordFor(parameter), std::nullopt);
}

// A session bus of its own, without a keyring on it: the store asks the bus,
// finds no secret service and stores nothing, quickly and without failing.
TEST(SecretStoreTest, ASessionBusWithoutKeyringIsNoStore)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "no dbus-daemon here";
    QTemporaryDir socketDir;
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:tmpdir=") + socketDir.path()});
    ASSERT_TRUE(bus.waitForReadyRead(5000)) << bus.readAllStandardError().toStdString();
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    const SmppAccount account{QStringLiteral("acme"), QStringLiteral("127.0.0.1"), 2775};
    // (A machine with a keyring installed may start one on this bus.)
    if (!SecretStore::available()) {
        EXPECT_EQ(SecretStore::lookup(account), std::nullopt);
        EXPECT_FALSE(SecretStore::store(account, QStringLiteral("x")));
        SecretStore::clear(account);
    }

    if (before.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    bus.terminate();
    bus.waitForFinished(3000);
}

TEST_F(SmppConnection, ConnectsByParameterShowsTheCentreAndKeepsNoPassword)
{
    const QString parameter = sim.parameter(QStringLiteral("?window=50&source=Shop"));
    page->CheckBox1->setChecked(true);  // a search would be wrong for a centre
    page->teParameter->setText(parameter);
    for (QWidget* w : std::initializer_list<QWidget*>{page->cmbMode, page->cmbProtocol, page->tePINCode,
                                                      page->CheckBox1})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    PromptAnswerer prompts({kPassword}, true);
    page->btnConnect->click();

    EXPECT_EQ(prompts.asked(), 1);
    EXPECT_EQ(prompts.accounts(), QStringList{QStringLiteral("varkul@127.0.0.1:%1").arg(sim.port())});
    EXPECT_EQ(prompts.keepEnabled(), QList<bool>{SecretStore::available()});
    EXPECT_EQ(attempts, QStringList{parameter});  // one attempt, no port search
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
    ASSERT_TRUE(page->connected());
    EXPECT_EQ(sim.bindPasswords(), QList<QByteArray>{kPassword.toUtf8()});
    EXPECT_FALSE(page->CheckBox1->isChecked());
    EXPECT_TRUE(tree.isEnabled());

    EXPECT_EQ(page->teManufacture->text(), "SMPP");
    EXPECT_EQ(page->teModel->text(), "varkul");
    EXPECT_EQ(page->teFirmware->text(), "SIMSMSC");
    EXPECT_EQ(page->teHardware->text(), "transceiver, window 50");
    EXPECT_EQ(page->teNetworkInfo->text(),
              QStringLiteral("smpp://varkul@127.0.0.1:%1?window=50&source=Shop&ton=5&npi=0").arg(sim.port()));
    EXPECT_EQ(page->teReceptionLevel->text(), "100");
    for (QLineEdit* e : {page->teBattery, page->teIMEI, page->teTime})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString() << ": " << e->text().toStdString();
    EXPECT_EQ(header().Gauge1->value(), 100);
    EXPECT_EQ(header().Gauge2->value(), 0);
    saveShot(main.get(), QStringLiteral("connection-page.png"));

    // No clock and no message-centre number to set: said so, nothing blamed on a modem.
    boxes.clear();
    EXPECT_EQ(settings->teSMSC->text(), QStringLiteral("127.0.0.1:%1").arg(sim.port()));
    page->btnSetTime->click();
    settings->SpeedButton9->click();
    EXPECT_EQ(boxes.texts(), (QStringList{kSmppNoClock, kSmppNoSmsc}));

    // The parameter is kept for the next run, the password nowhere.
    EXPECT_EQ(cnn(), parameter);
    EXPECT_EQ(filesHolding(folder.path(), kPassword), QStringList{});

    // Connecting again in the same run needs no second prompt.
    page->btnDisconnect->click();
    ASSERT_FALSE(page->connected());
    boxes.clear();
    page->btnConnect->click();
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(prompts.asked(), 1);
    page->btnDisconnect->click();
    SecretStore::clear(*smppAccount(parameter));
}

TEST_F(SmppConnection, WrongPasswordIsSaidAndAskedAgain)
{
    const QString parameter = sim.parameter(QStringLiteral("?window=5"));
    page->teParameter->setText(parameter);
    // The second answer is typed with a Persian keyboard's digit: it counts as "7".
    PromptAnswerer prompts({QStringLiteral("wrong1"), QStringLiteral("Pw\u06F7#xq")});
    page->btnConnect->click();
    EXPECT_EQ(boxes.texts(), QStringList{kSmppLoginRefused});
    EXPECT_FALSE(page->connected());
    EXPECT_TRUE(page->btnConnect->isEnabled());
    EXPECT_TRUE(tree.isEnabled());
    EXPECT_EQ(cnn(), "<none>");

    boxes.clear();
    page->btnConnect->click();
    EXPECT_EQ(prompts.asked(), 2);
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
    EXPECT_EQ(filesHolding(folder.path(), QStringLiteral("wrong1")), QStringList{});
    page->btnDisconnect->click();
}

TEST_F(SmppConnection, CancelledPromptOrBadParameterConnectsNothing)
{
    page->teParameter->setText(sim.parameter());
    PromptAnswerer prompts({QString()});  // cancelled
    page->btnConnect->click();
    EXPECT_EQ(prompts.asked(), 1);
    EXPECT_TRUE(attempts.isEmpty());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(tree.isEnabled());
    EXPECT_EQ(sim.connections(), 0);

    page->teParameter->setText(QStringLiteral("smpp://varkul:pw@127.0.0.1:%1").arg(sim.port()));
    page->btnConnect->click();
    EXPECT_EQ(prompts.asked(), 1);  // not asked for a parameter that does not hold
    EXPECT_EQ(boxes.texts(), QStringList{kSmppBadParameter});
    EXPECT_TRUE(attempts.isEmpty());
    EXPECT_EQ(cnn(), "<none>");
}

TEST_F(SmppConnection, ModemListConnectsACentreAndKeepsItWithoutPassword)
{
    ModemBank bank(main->KylixSMS, session);
    auto* list = new ModemsPage(*main, bank);
    main->setPage(varkul::ui::PageId::Modems, list);
    main->setCurrentPage(varkul::ui::PageId::Modems);
    const QString parameter = sim.parameter(QStringLiteral("?window=20"));

    list->teModemPort->setText(parameter);
    EXPECT_FALSE(list->teModemPin->isEnabled());
    list->seDailyLimit->setValue(900);
    list->btnAddModem->click();
    // The same account twice is refused like a port listed twice.
    list->teModemPort->setText(sim.parameter(QStringLiteral("?window=7")));
    list->btnAddModem->click();
    EXPECT_EQ(boxes.texts(), QStringList{kModemPortTaken});
    ASSERT_EQ(bank.count(), 1);

    boxes.clear();
    PromptAnswerer prompts({QStringLiteral("nope"), kPassword});
    list->modemTable->setCurrentCell(1, 0);  // row 0 is the first modem
    list->btnConnectModem->click();
    EXPECT_EQ(boxes.texts(), QStringList{kSmppLoginRefused});
    EXPECT_EQ(bank.state(0), ModemBank::State::Disconnected);
    boxes.clear();
    list->btnConnectModem->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(prompts.asked(), 2);
    ASSERT_EQ(bank.state(0), ModemBank::State::Connected);
    EXPECT_EQ(list->modemTable->item(1, 3)->text(), kModemStateConnected + QStringLiteral(" (TRX)"));
    EXPECT_EQ(list->modemTable->item(1, 4)->text(), "100");
    EXPECT_TRUE(list->modemTable->item(1, 0)->text().contains(QStringLiteral("varkul@127.0.0.1:%1").arg(sim.port())));
    EXPECT_TRUE(list->modemTable->item(1, 0)->toolTip().contains(parameter));
    // A send may use it, known by its account.
    const auto senders = varkul::sending::buildSenders(bank);
    ASSERT_EQ(senders.size(), 1);
    EXPECT_EQ(senders[0]->label(), QStringLiteral("varkul@127.0.0.1:%1").arg(sim.port()));
    EXPECT_EQ(senders[0]->simKey(), QStringLiteral("varkul@127.0.0.1:%1").arg(sim.port()));
    EXPECT_EQ(senders[0]->profile().dailyLimit, 900);
    saveShot(main.get(), QStringLiteral("modems-page.png"));

    // The port search never touches the centre.
    const int connections = sim.connections();
    list->btnSearchModems->click();
    EXPECT_EQ(sim.connections(), connections);
    EXPECT_EQ(bank.state(0), ModemBank::State::Connected);
    EXPECT_EQ(bank.count(), 1);

    bank.disconnectAll();
    EXPECT_EQ(filesHolding(folder.path(), kPassword), QStringList{});
    QString text;
    ASSERT_EQ(varkul::TextFile::read(ModemBank::listFile(), text), varkul::TextFile::Status::Ok);
    EXPECT_TRUE(text.contains(parameter + QStringLiteral("\t1\t1\t0\t900\t\r\n")));

    // A restart of the list: the entry is back, and its password is asked again.
    ModemBank again(main->KylixSMS, session);
    ModemsPage shown(*main, again);
    shown.loadList();
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.modem(0).parameter, parameter);
    EXPECT_TRUE(shown.noteLabel->text().isEmpty());
    PromptAnswerer later({kPassword});
    shown.modemTable->setCurrentCell(1, 0);
    boxes.clear();
    shown.btnConnectModem->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(later.asked(), SecretStore::available() ? 0 : 1);
    EXPECT_EQ(again.state(0), ModemBank::State::Connected);
    again.disconnectAll();
}

int main(int argc, char** argv)
{
    // No secret service here unless the test run has one of its own.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
