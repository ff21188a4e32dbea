/*
 * Drives the modem connection page: a settings group on one side and a device-information group on
 * the other, with buttons that hand the work to ModemSession. A connect click turns the page into
 * ConnectSettings. It then connects directly, when the search box is unticked or the parameter is
 * an SMS centre's (after its password is given), or runs a port search, and reports the
 * ConnectResult. From then on the session's signals drive the page: connected and disconnected
 * swap the buttons, header icons and Timer1; infoChanged fills the boxes; portRejected brings the
 * search box back. The wait box Form4 and the search box Form2 belong to the main form and are
 * shown and hidden around these steps.
 */
#include "ConnectionPage.h"

#include "HardwareSearchBox.h"
#include "PageParts.h"
#include "SmppPasswordDialog.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"
#include "ui/WaitBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace varkul::modem {

// kConnectedWarning is used when a connection came up but the message centre or the network
// information came back empty.
const QString kNoDeviceOnPort = QStringLiteral("هیچ سخت افزار مناسبی جهت اتصال و استفاده در این درگاه یافت نگردید");
const QString kNoDeviceFound = QStringLiteral("هیچ سخت افزار مناسبی جهت اتصال و استفاده یافت نگردید");
const QString kConnectedOk = QStringLiteral("اتصال با موفقیت برقرار گردید");
const QString kConnectedWarning = QStringLiteral(
    "اتصال با سخت افزار  ارسال پیام  برقرار  گردید , لیکن  اطلاعات شبکه"
    "\n\n"
    "و  مرکز پیام شناسایی نگردید ,  لذا در صورت  بروز  مشکل  در هنگام"
    "\n\n"
    "ارسال پیام , صحت سیم کارت و عملکرد سخت افزار  را برسی نمایید");
const QString kConnectFirst = QStringLiteral("لطفا ابتدا سخت افزار ارسال را انتخاب نموده و به آن متصل گردید");
const QString kDisconnected = QStringLiteral(" ارتباط با سخت افزار قطع گردید");
const QString kDisconnectFailed = QStringLiteral(" خطا : عملیات قطع ارتباط با مشکل مواجه گردید");
const QString kTimeSet = QStringLiteral("زمان تنظیم گردید");
const QString kTimeFailed = QStringLiteral("تنظیم زمان با مشکل مواجه گردید");
const QString kSmscConnectFirst = QStringLiteral("ابتدا به سخت افزار ارسال متصل گردید");
const QString kSmscSaved = QStringLiteral("اطلاعات مرکز پیام ثبت گردید");
const QString kSmscFailed = QStringLiteral("عملیات با مشکل مواجه گردید");
const QString kSmppNoClock = QStringLiteral("مرکز پیام (SMPP) ساعتی برای تنظیم ندارد");
const QString kSmppNoSmsc = QStringLiteral("مرکز پیام (SMPP) شماره مرکز پیامی برای ثبت ندارد");

namespace {

// Read-only by default; only teTime passes false, so that a time can be typed for btnSetTimeClick.
QLineEdit* infoBox(QWidget* parent, const char* name, bool readOnly = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

}  // namespace

ConnectionPage::ConnectionPage(varkul::ui::FormMainBase& main, ModemSession& session, QWidget* parent)
    : Page(QStringLiteral("اتصال به سخت افزار"), parent), main_(main), session_(session)
{
    setObjectName(QStringLiteral("ConnectionPage"));
    buildSettingsGroup();
    buildDeviceGroup();

    // The two groups sit side by side in a holder the size of the page's content area less
    // margins. Both get stretch 1, so they share the width equally.
    const QRect area = contentRect().adjusted(12, 4, -12, -10);
    auto* holder = new QWidget(this);
    holder->setGeometry(area);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(GroupBox1, 1, Qt::AlignTop);  // right-hand side in a right-to-left page
    row->addWidget(GroupBox2, 1, Qt::AlignTop);

    connect(btnConnect, &QPushButton::clicked, this, &ConnectionPage::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &ConnectionPage::btnDisconnectClick);
    // Refresh passes its sender: a click on the button says "connect first" when not connected,
    // while Timer3 ticks stay silent.
    connect(btnRefreshInfo, &QPushButton::clicked, this, [this] { btnRefreshInfoClick(btnRefreshInfo); });
    connect(btnSetTime, &QPushButton::clicked, this, &ConnectionPage::btnSetTimeClick);
    // The timers on the main form may be missing. Without Timer1 there is no marker animation, and
    // without Timer3 no periodic refresh.
    if (main_.Timer1)
        connect(main_.Timer1, &QTimer::timeout, this, &ConnectionPage::Timer1Timer);
    if (main_.Timer3)
        connect(main_.Timer3, &QTimer::timeout, this, [this] { btnRefreshInfoClick(main_.Timer3); });

    // Every parameter the session tries is put in the box with its start in view and passed on
    // through connectAttempt.
    connect(&session_, &ModemSession::attempt, this, [this](const QString& parameter) {
        teParameter->setText(parameter);
        teParameter->setCursorPosition(0);
        emit connectAttempt(parameter);
    });
    connect(&session_, &ModemSession::connected, this, &ConnectionPage::connectedStateEntry);
    connect(&session_, &ModemSession::disconnected, this, &ConnectionPage::disconnectedStateEntry);
    connect(&session_, &ModemSession::infoChanged, this, &ConnectionPage::showInfo);
    connect(&session_, &ModemSession::portRejected, this, &ConnectionPage::portRejected);
    connect(&session_, &ModemSession::lineLost, this, &ConnectionPage::lineLost);
    // Connected after the box got its default text, so the port controls start enabled without a
    // call.
    connect(teParameter, &QLineEdit::textChanged, this, &ConnectionPage::parameterChanged);
}

void ConnectionPage::parameterChanged(const QString& text)
{
    // An SMS centre's parameter disables the port-only controls: mode, protocol, PIN and automatic
    // search.
    const bool port = !isSmppParameter(text);
    for (QWidget* w : std::initializer_list<QWidget*>{cmbMode, cmbProtocol, tePINCode, CheckBox1})
        w->setEnabled(port);
    // A centre's parameter is longer than the box: the whole of it on hovering.
    teParameter->setToolTip(port ? QString() : text);
}

void ConnectionPage::buildSettingsGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral("تنظیمات نحوه اتصال"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(varkul::ui::persianFont(9, true));

    cmbMode = new QComboBox(GroupBox1);
    cmbMode->setObjectName(QStringLiteral("cmbMode"));
    // The order of the items matters: settings sends index plus one as the mode and protocol
    // numbers.
    cmbMode->addItems({QStringLiteral("Physical/Virtual COM Port"), QStringLiteral("Infrared"),
                       QStringLiteral("Bluetooth"), QStringLiteral("USB")});
    cmbProtocol = new QComboBox(GroupBox1);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbProtocol->addItems({QStringLiteral("AT Command"), QStringLiteral("Nokia FBus"), QStringLiteral("Nokia MBus")});
    for (QComboBox* c : {cmbMode, cmbProtocol}) {
        c->setLayoutDirection(Qt::LeftToRight);
        c->setCurrentIndex(0);
    }
    teParameter = new QLineEdit(QStringLiteral("COM1, 9600"), GroupBox1);
    teParameter->setObjectName(QStringLiteral("teParameter"));
    teParameter->setLayoutDirection(Qt::LeftToRight);
    tePINCode = new QLineEdit(GroupBox1);
    tePINCode->setObjectName(QStringLiteral("tePINCode"));
    tePINCode->setLayoutDirection(Qt::LeftToRight);
    contacts::takeAsciiDigits(teParameter);
    contacts::takeAsciiDigits(tePINCode);
    CheckBox1 = new QCheckBox(QStringLiteral("جستجوی خودکار جهت یافتن سخت افزار ارسال پیام"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // The search starts ticked, so the first connect searches the ports; a successful connect
    // unticks it.
    CheckBox1->setChecked(true);
    btnConnect = new QPushButton(QStringLiteral("  اتصال"), GroupBox1);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnDisconnect = new QPushButton(QStringLiteral(" قطع اتصال"), GroupBox1);
    btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
    // Disconnect starts disabled; connectedStateEntry enables it.
    btnDisconnect->setEnabled(false);

    const QFont plain = varkul::ui::persianFont(9);
    for (QWidget* w : std::initializer_list<QWidget*>{cmbMode, cmbProtocol, teParameter, tePINCode, CheckBox1,
                                                      btnConnect, btnDisconnect})
        w->setFont(plain);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(10);
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, GroupBox1);
        l->setFont(plain);
        return l;
    };
    form->addRow(label(QStringLiteral("حالت اتصال")), cmbMode);
    form->addRow(label(QStringLiteral("سیستم")), cmbProtocol);
    form->addRow(label(QStringLiteral("شماره پورت")), teParameter);
    form->addRow(label(QStringLiteral("پین کد")), tePINCode);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnDisconnect);

    auto* box = new QVBoxLayout(GroupBox1);
    box->setContentsMargins(12, 18, 12, 12);
    box->setSpacing(12);
    box->addLayout(form);
    box->addWidget(CheckBox1);
    box->addSpacing(6);
    box->addLayout(buttons);
}

void ConnectionPage::buildDeviceGroup()
{
    GroupBox2 = new QGroupBox(QStringLiteral("اطلاعات سخت افزار"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFont(varkul::ui::persianFont(9, true));
    const QFont plain = varkul::ui::persianFont(9);

    teManufacture = infoBox(GroupBox2, "teManufacture");
    teModel = infoBox(GroupBox2, "teModel");
    teIMEI = infoBox(GroupBox2, "teIMEI");
    teNetworkInfo = infoBox(GroupBox2, "teNetworkInfo");
    teBattery = infoBox(GroupBox2, "teBattery");
    teReceptionLevel = infoBox(GroupBox2, "teReceptionLevel");
    teFirmware = infoBox(GroupBox2, "teFirmware");
    teHardware = infoBox(GroupBox2, "teHardware");
    teTime = infoBox(GroupBox2, "teTime", false);
    contacts::takeAsciiDigits(teTime);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(7);
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"شرکت سازنده", teManufacture}, {"مدل دستگاه", teModel},      {"IMEI کد", teIMEI},
        {"اطلاعات شبکه", teNetworkInfo}, {"شارژ باطري", teBattery},    {"ميزان آنتن دهي", teReceptionLevel},
        {"نرم افزار سیستم", teFirmware}, {"سخت افزار", teHardware},   {"زمان", teTime},
    };
    for (const auto& [text, edit] : rows) {
        // The label texts are UTF-8 literals, turned into QString here.
        auto* l = new QLabel(QString::fromUtf8(text), GroupBox2);
        l->setFont(plain);
        edit->setFont(plain);
        // The edit takes its label's text as its accessible name.
        edit->setAccessibleName(l->text());
        form->addRow(l, edit);
    }
    // Device texts are Latin (maker, model, numbers, time): keep them left to right.
    for (const auto& r : rows)
        r.second->setLayoutDirection(Qt::LeftToRight);

    btnRefreshInfo = new QPushButton(QStringLiteral("به روز رسانی"), GroupBox2);
    btnRefreshInfo->setObjectName(QStringLiteral("btnRefreshInfo"));
    btnSetTime = new QPushButton(QStringLiteral(" تنظیم زمان"), GroupBox2);
    btnSetTime->setObjectName(QStringLiteral("btnSetTime"));
    btnRefreshInfo->setFont(plain);
    btnSetTime->setFont(plain);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRefreshInfo);
    buttons->addWidget(btnSetTime);

    auto* box = new QVBoxLayout(GroupBox2);
    box->setContentsMargins(12, 18, 12, 12);
    box->setSpacing(12);
    box->addLayout(form);
    box->addLayout(buttons);
}

// ---------------------------------------------------------------------------
// Connect

void ConnectionPage::btnConnectClick()
{
    // The window stays live while the modem works: a second click meanwhile
    // would start a second search inside the first.
    if (session_.isConnecting())
        return;
    connectSteps();
}

ConnectSettings ConnectionPage::settings() const
{
    ConnectSettings s;
    // The combo indexes are 0-based and the settings are 1-based; for example, Bluetooth at index
    // 2 gives mode 3.
    s.mode = cmbMode->currentIndex() + 1;
    s.protocol = cmbProtocol->currentIndex() + 1;
    s.parameter = teParameter->text();
    s.pin = tePINCode->text();
    return s;
}

bool ConnectionPage::takeSmppPassword(const QString& parameter)
{
    QString why;
    // A centre parameter that smppAccount rejects gets a message, and the connect stops before any
    // password is asked.
    if (!smppAccount(parameter, &why)) {
        varkul::ui::ShowMessage(kSmppBadParameter, window());
        return false;
    }
    SmppPasswords& p = passwords();
    // The asker is set again on each connect, with the current window as the owner of its dialog.
    p.setAsk(SmppPasswordDialog::asker(window()));
    return p.giveTo(*session_.control(), parameter);  // false: cancelled, nothing to say
}

void ConnectionPage::connectSteps()
{
    using Result = ModemSession::ConnectResult;
    // The navigation tree is off for the whole attempt; each failure branch below turns it back
    // on.
    setTreeEnabled(false);

    // An SMS centre: its password first; never the port search.
    const QString parameter = teParameter->text();
    const bool smpp = isSmppParameter(parameter);
    if (smpp && !takeSmppPassword(parameter)) {
        setTreeEnabled(true);
        return;
    }

    Result result;
    if (!CheckBox1->isChecked() || smpp) {
        // The wait box is shown only when the session reports a saved parameter.
        if (ModemSession::hasSavedParameter())
            showWaitBox();
        result = session_.connectTo(settings());
        if (result == Result::NotFound) {
            closeWaitBox();
            // For a centre the message comes from the password store, for that parameter; for a
            // port it is the fixed no-device message.
            varkul::ui::ShowMessage(smpp ? passwords().connectFailed(*session_.control(), parameter) : kNoDeviceOnPort,
                                    window());
            setTreeEnabled(true);
        }
    } else {
        if (TForm2* search = searchBox()) {
            // UniqueConnection keeps repeated connect clicks from hooking the cancel handler to
            // the search box more than once.
            connect(search, &TForm2::cancelRequested, this, &ConnectionPage::searchCancelled, Qt::UniqueConnection);
            search->popUp();
        }
        result = session_.search(settings());
        if (result == Result::NotFound) {
            hideSearchBox();
            varkul::ui::ShowMessage(kNoDeviceFound, window());
            setTreeEnabled(true);
        }
    }

    if (result == Result::SaveFailed) {
        // Connected, but the port could not be kept: the standard error box ends the click.
        closeWaitBox();
        hideSearchBox();
        setTreeEnabled(true);
        varkul::ui::ShowErrorBox(session_.saveError(), window());
        return;
    }
    if (result == Result::Connected || result == Result::ConnectedOnCom1) {
        // Saved: the port that worked is where the next run starts.
        setTreeEnabled(true);
        // Unticking the search makes the next click connect straight to the saved port.
        CheckBox1->setChecked(false);
        closeWaitBox();
        // COM1 found by the search ends the click without a message.
        if (result == Result::ConnectedOnCom1)
            return;
    }

    // The message depends on whether the session is connected now. Known means both the message
    // centre and the network information were read.
    if (connected()) {
        const DeviceInfo& info = session_.info();
        const bool known = !info.smsc.isEmpty() && !info.networkInfo.isEmpty();
        varkul::ui::ShowMessage(known ? kConnectedOk : kConnectedWarning, window());
    }
    // Closes any wait box still shown, whichever branch ran.
    closeWaitBox();
}

// Runs on the session's connected signal: it hides the search box, shows the wait box, locks the
// tree until connectSteps turns it back on, swaps the buttons, shows the header icons and starts
// the Timer1 marker.
void ConnectionPage::connectedStateEntry()
{
    hideSearchBox();
    showWaitBox();
    setTreeEnabled(false);
    btnConnect->setEnabled(false);
    btnDisconnect->setEnabled(true);
    if (varkul::ui::HeaderStrip* h = main_.header) {
        for (QWidget* w : {static_cast<QWidget*>(h->imo), static_cast<QWidget*>(h->sa1),
                           static_cast<QWidget*>(h->sa2), static_cast<QWidget*>(h->sa3)})
            w->show();
    }
    if (main_.Timer1)
        main_.Timer1->start();
}

void ConnectionPage::disconnectedStateEntry()
{
    // The header gauges go back to 0 and its icons are hidden; every info box loses its text and
    // tooltip.
    if (varkul::ui::HeaderStrip* h = main_.header) {
        h->Gauge1->setValue(0);
        h->Gauge2->setValue(0);
        for (QWidget* w : {static_cast<QWidget*>(h->imo), static_cast<QWidget*>(h->sa1),
                           static_cast<QWidget*>(h->sa2), static_cast<QWidget*>(h->sa3)})
            w->hide();
    }
    for (QLineEdit* e : {teManufacture, teModel, teIMEI, teNetworkInfo, teBattery, teReceptionLevel, teFirmware,
                         teHardware, teTime}) {
        e->clear();
        e->setToolTip(QString());
    }
    btnConnect->setEnabled(true);
    btnDisconnect->setEnabled(false);
    if (main_.Timer1)
        main_.Timer1->stop();
}

void ConnectionPage::showInfo(const DeviceInfo& info)
{
    teManufacture->setText(info.manufacturer);
    teModel->setText(info.model);
    teIMEI->setText(info.imei);
    teNetworkInfo->setText(info.networkInfo);
    teBattery->setText(levelText(info.battery));
    teReceptionLevel->setText(levelText(info.reception));
    if (varkul::ui::HeaderStrip* h = main_.header) {
        h->Gauge2->setValue(info.batteryGauge);
        h->Gauge1->setValue(info.receptionGauge);
    }
    teFirmware->setText(info.firmware);
    teHardware->setText(info.hardware);
    teTime->setText(info.time);
    // Long texts (a centre's parameter) show from their start, whole on hovering.
    for (QLineEdit* e : {teManufacture, teModel, teIMEI, teNetworkInfo, teFirmware, teHardware}) {
        e->setCursorPosition(0);
        e->setToolTip(e->text());
    }
    // Filled only when a message-centre box has been set on the page.
    if (teSMSC)
        teSMSC->setText(info.smsc);
}

void ConnectionPage::portRejected()
{
    // The search goes on: its box comes back, 2 pixels further right.
    closeWaitBox();
    setTreeEnabled(false);
    if (TForm2* search = searchBox()) {
        search->show();
        search->move(search->pos() + QPoint(2, 0));
    }
    // Ticked again, because the search goes on after the rejected port.
    CheckBox1->setChecked(true);
}

void ConnectionPage::lineLost()
{
    varkul::ui::ShowMessage(kDisconnected, window());
}

// ---------------------------------------------------------------------------
// Disconnect, refresh, clock, message centre

void ConnectionPage::btnDisconnectClick()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    // The message follows the result of disconnect; lineLost shows the same text when the session
    // loses the line.
    varkul::ui::ShowMessage(session_.disconnect() ? kDisconnected : kDisconnectFailed, window());
}

void ConnectionPage::btnRefreshInfoClick(QObject* sender)
{
    if (!connected()) {
        if (sender == btnRefreshInfo)
            varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    // The new values come back through infoChanged into showInfo.
    session_.refresh();
}

void ConnectionPage::btnSetTimeClick()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    if (session_.isSmpp()) {
        varkul::ui::ShowMessage(kSmppNoClock, window());
        return;
    }
    // The time is sent as typed in teTime.
    const bool done = session_.setDeviceTime(teTime->text());
    varkul::ui::ShowMessage(done ? kTimeSet : kTimeFailed, window());
}

void ConnectionPage::SpeedButton9Click()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kSmscConnectFirst, window());
        return;
    }
    if (session_.isSmpp()) {
        varkul::ui::ShowMessage(kSmppNoSmsc, window());
        return;
    }
    // Without a message-centre box, an empty number is sent.
    const bool done = session_.setMessageCentre(teSMSC ? teSMSC->text() : QString());
    varkul::ui::ShowMessage(done ? kSmscSaved : kSmscFailed, window());
}

void ConnectionPage::searchCancelled()
{
    session_.cancelSearch();
}

void ConnectionPage::Timer1Timer()
{
    // Moves the marker through dots 0, 1, 2 and back to 0; for example, dot 2 becomes (2+1)%3 = 0.
    if (varkul::ui::HeaderStrip* h = main_.header)
        h->placeMarker((h->markerDot() + 1) % 3);
}

// ---------------------------------------------------------------------------
// Helpers

void ConnectionPage::setTreeEnabled(bool on)
{
    // The tree may be absent, and then nothing is changed.
    if (navigationTree)
        navigationTree->setEnabled(on);
}

void ConnectionPage::showWaitBox()
{
    // Form4 may be absent; when present it pops up over the main form.
    if (TForm4* w = main_.windows.Form4)
        w->popUp(&main_);
}

void ConnectionPage::closeWaitBox()
{
    if (TForm4* w = main_.windows.Form4)
        w->hide();
}

TForm2* ConnectionPage::searchBox()
{
    // qobject_cast gives null when Form2 is missing or is not a TForm2, so every caller checks the
    // result.
    return qobject_cast<TForm2*>(main_.windows.Form2);
}

void ConnectionPage::hideSearchBox()
{
    if (TForm2* s = searchBox())
        s->hide();
}

}  // namespace varkul::modem
