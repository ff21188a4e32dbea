#include "ConnectionPage.h"

#include "ProgramFolder.h"
#include "TForm2.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"
#include "ui/TForm4.h"
#include "ui/Windows.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace varkul::modem {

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

namespace {

const QString kConnectionFile = QStringLiteral("cnn.vkl");

// "cnn.vkl" could not be written: ends the connect click with the standard error box.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QLineEdit* infoBox(QWidget* parent, const char* name, bool readOnly = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

QString connectionFile()
{
    return varkul::programFile(kConnectionFile);
}

// Clears a flag when the scope ends, whichever way it ends.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

}  // namespace

ConnectionPage* connectionPage()
{
    varkul::ui::FormMainBase* m = varkul::ui::forms().FormMain;
    return m ? qobject_cast<ConnectionPage*>(m->page(varkul::ui::PageId::Connection)) : nullptr;
}

QStringList searchOrder()
{
    QStringList order{QStringLiteral("COM1, 9600"), QStringLiteral("COM1, 115200")};
    for (int n = 25; n >= 2; --n)
        order << QStringLiteral("COM%1, 9600").arg(n);
    return order;
}

ConnectionPage::ConnectionPage(varkul::ui::FormMainBase& main, QWidget* parent)
    : Page(QStringLiteral("اتصال به سخت افزار"), parent), main_(main)
{
    setObjectName(QStringLiteral("ConnectionPage"));
    buildSettingsGroup();
    buildDeviceGroup();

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
    connect(btnRefreshInfo, &QPushButton::clicked, this, [this] { btnRefreshInfoClick(btnRefreshInfo); });
    connect(btnSetTime, &QPushButton::clicked, this, &ConnectionPage::btnSetTimeClick);
    if (main_.Timer1)
        connect(main_.Timer1, &QTimer::timeout, this, &ConnectionPage::Timer1Timer);
    if (main_.Timer3)
        connect(main_.Timer3, &QTimer::timeout, this, [this] { btnRefreshInfoClick(main_.Timer3); });
}

void ConnectionPage::buildSettingsGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral("تنظیمات نحوه اتصال"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(varkul::ui::persianFont(9, true));

    cmbMode = new QComboBox(GroupBox1);
    cmbMode->setObjectName(QStringLiteral("cmbMode"));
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
    CheckBox1 = new QCheckBox(QStringLiteral("جستجوی خودکار جهت یافتن سخت افزار ارسال پیام"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    btnConnect = new QPushButton(QStringLiteral("  اتصال"), GroupBox1);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnDisconnect = new QPushButton(QStringLiteral(" قطع اتصال"), GroupBox1);
    btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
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
        auto* l = new QLabel(QString::fromUtf8(text), GroupBox2);
        l->setFont(plain);
        edit->setFont(plain);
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

TKylixSMS* ConnectionPage::control() const
{
    return main_.KylixSMS;
}

// ---------------------------------------------------------------------------
// Connect

void ConnectionPage::btnConnectClick()
{
    // The window stays live while the modem works: a second click meanwhile
    // would start a second search inside the first.
    if (connecting_)
        return;
    FlagGuard busy(connecting_);
    try {
        connectSteps();
    } catch (const std::exception& e) {
        closeWaitBox();
        hideSearchBox();
        setTreeEnabled(true);
        varkul::ui::ShowErrorBox(QString::fromUtf8(e.what()), window());
    }
}

void ConnectionPage::connectSteps()
{
    cancelFlag = true;
    setTreeEnabled(false);

    if (!CheckBox1->isChecked()) {
        if (varkul::TextFile::exists(connectionFile()))
            showWaitBox();
        if (attempt()) {
            connectedStateEntry();
        } else {
            closeWaitBox();
            varkul::ui::ShowMessage(kNoDeviceOnPort, window());
            setTreeEnabled(true);
        }
    } else {
        TForm2* search = searchBox();
        if (search) {
            connect(search, &TForm2::cancelRequested, this, &ConnectionPage::searchCancelled, Qt::UniqueConnection);
            search->popUp();
        }
        const QStringList order = searchOrder();
        // COM1 at both speeds: no reception test, and no final message.
        for (int i = 0; i < 2; ++i) {
            teParameter->setText(order.at(i));
            if (attempt()) {
                hideSearchBox();
                connectedStateEntry();
                return;
            }
        }
        bool found = false;
        if (cancelFlag) {
            for (int i = 2; i < order.size(); ++i) {
                teParameter->setText(order.at(i));
                if (attempt()) {
                    hideSearchBox();
                    connectedStateEntry();
                    if (teReceptionLevel->text().toInt() >= 0) {
                        found = true;
                        break;
                    }
                    // Something answers on this port, but it is no usable device.
                    setTreeEnabled(false);
                    if (control()->Disconnect() > 0)
                        disconnectedStateEntry();
                    if (search) {
                        search->show();
                        search->move(search->pos() + QPoint(2, 0));
                    }
                    QFile::remove(connectionFile());
                    CheckBox1->setChecked(true);
                }
                if (!cancelFlag)
                    break;
            }
        }
        if (!found) {
            hideSearchBox();
            varkul::ui::ShowMessage(kNoDeviceFound, window());
            setTreeEnabled(true);
        }
    }

    if (connected()) {
        const bool known = teSMSC && !teSMSC->text().isEmpty() && !teNetworkInfo->text().isEmpty();
        varkul::ui::ShowMessage(known ? kConnectedOk : kConnectedWarning, window());
    }
    closeWaitBox();
}

void ConnectionPage::applySettings()
{
    TKylixSMS* c = control();
    c->setNeedLog(1);
    c->setConnectionMode(cmbMode->currentIndex() + 1);
    c->setConnectionProtocol(cmbProtocol->currentIndex() + 1);
    c->setConnectionParameter(teParameter->text());
    c->setPINCode(tePINCode->text());
}

bool ConnectionPage::attempt()
{
    applySettings();
    emit connectAttempt(teParameter->text());
    return control()->Connect() > 0;
}

void ConnectionPage::connectedStateEntry()
{
    showWaitBox();
    setTreeEnabled(false);
    btnConnect->setEnabled(false);
    btnDisconnect->setEnabled(true);
    btnRefreshInfoClick(nullptr);
    if (varkul::ui::HeaderStrip* h = main_.header) {
        for (QWidget* w : {static_cast<QWidget*>(h->imo), static_cast<QWidget*>(h->sa1),
                           static_cast<QWidget*>(h->sa2), static_cast<QWidget*>(h->sa3)})
            w->show();
    }
    if (main_.Timer1)
        main_.Timer1->start();
    // Save: the port that worked is where the next run starts.
    setTreeEnabled(true);
    saveConnection();
    CheckBox1->setChecked(false);
    closeWaitBox();
}

void ConnectionPage::saveConnection()
{
    QString error;
    const QString text = teParameter->text() + QStringLiteral("\r\n");
    if (varkul::TextFile::write(connectionFile(), text, &error) != varkul::TextFile::Status::Ok)
        throw FileError(error.isEmpty() ? QStringLiteral("Cannot create file \"%1\"").arg(connectionFile()) : error);
}

void ConnectionPage::disconnectedStateEntry()
{
    if (varkul::ui::HeaderStrip* h = main_.header) {
        h->Gauge1->setValue(0);
        h->Gauge2->setValue(0);
        for (QWidget* w : {static_cast<QWidget*>(h->imo), static_cast<QWidget*>(h->sa1),
                           static_cast<QWidget*>(h->sa2), static_cast<QWidget*>(h->sa3)})
            w->hide();
    }
    for (QLineEdit* e : {teManufacture, teModel, teIMEI, teNetworkInfo, teBattery, teReceptionLevel, teFirmware,
                         teHardware, teTime})
        e->clear();
    btnConnect->setEnabled(true);
    btnDisconnect->setEnabled(false);
    if (main_.Timer1)
        main_.Timer1->stop();
}

// ---------------------------------------------------------------------------
// Disconnect, refresh, clock, message centre

void ConnectionPage::btnDisconnectClick()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    if (control()->Disconnect() > 0) {
        disconnectedStateEntry();
        varkul::ui::ShowMessage(kDisconnected, window());
    } else {
        varkul::ui::ShowMessage(kDisconnectFailed, window());
    }
}

void ConnectionPage::btnRefreshInfoClick(QObject* sender)
{
    if (!connected()) {
        if (sender == btnRefreshInfo)
            varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    // Each read waits for the device while the window stays live: a timer
    // tick meanwhile must not start a second refresh inside this one.
    if (refreshing_)
        return;
    FlagGuard busy(refreshing_);
    TKylixSMS* c = control();
    auto gauge = [](int level) { return std::clamp(level, 0, 100); };
    teManufacture->setText(c->GetManufacturer());
    teModel->setText(c->GetModel());
    teIMEI->setText(c->GetIMEI());
    teNetworkInfo->setText(c->GetNetworkInfo());
    teBattery->setText(QString::number(c->GetBatteryLevel()));
    const int battery = c->GetBatteryLevel();
    teReceptionLevel->setText(QString::number(c->GetReceptionLevel()));
    const int reception = c->GetReceptionLevel();
    if (varkul::ui::HeaderStrip* h = main_.header) {
        h->Gauge2->setValue(gauge(battery));
        h->Gauge1->setValue(gauge(reception));
    }
    teFirmware->setText(c->GetFirmware());
    teHardware->setText(c->GetHardware());
    teTime->setText(c->GetDeviceTime());
    const QString smsc = c->GetSMSC();
    if (teSMSC)
        teSMSC->setText(smsc);
}

void ConnectionPage::btnSetTimeClick()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kConnectFirst, window());
        return;
    }
    const bool done = control()->SetDeviceTime(teTime->text()) > 0;
    varkul::ui::ShowMessage(done ? kTimeSet : kTimeFailed, window());
}

void ConnectionPage::SpeedButton9Click()
{
    if (!connected()) {
        varkul::ui::ShowMessage(kSmscConnectFirst, window());
        return;
    }
    const bool done = control()->SetSMSC(teSMSC ? teSMSC->text() : QString()) > 0;
    varkul::ui::ShowMessage(done ? kSmscSaved : kSmscFailed, window());
}

void ConnectionPage::searchCancelled()
{
    cancelFlag = false;
}

void ConnectionPage::Timer1Timer()
{
    if (varkul::ui::HeaderStrip* h = main_.header)
        h->placeMarker((h->markerDot() + 1) % 3);
}

// ---------------------------------------------------------------------------
// Helpers

void ConnectionPage::setTreeEnabled(bool on)
{
    if (navigationTree)
        navigationTree->setEnabled(on);
}

void ConnectionPage::showWaitBox()
{
    if (TForm4* w = varkul::ui::forms().Form4)
        w->popUp();
}

void ConnectionPage::closeWaitBox()
{
    if (TForm4* w = varkul::ui::forms().Form4)
        w->hide();
}

TForm2* ConnectionPage::searchBox()
{
    return qobject_cast<TForm2*>(varkul::ui::forms().Form2);
}

void ConnectionPage::hideSearchBox()
{
    if (TForm2* s = searchBox())
        s->hide();
}

}  // namespace varkul::modem
