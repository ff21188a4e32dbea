#include "ModemsPage.h"

#include "ConnectionPage.h"
#include "HardwareSearchBox.h"
#include "PageParts.h"
#include "SmppPasswordDialog.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace varkul::modem {

const QString kModemStateConnected = QStringLiteral("وصل");
const QString kModemStateConnecting = QStringLiteral("در حال اتصال");
const QString kModemStateDisconnected = QStringLiteral("قطع");
const QString kModemsFound = QStringLiteral("%1 مودم پیدا شد و به فهرست افزوده شد");
const QString kModemLostNote = QStringLiteral("ارتباط با مودم %1 قطع شد");

namespace {

const QString kPickModem = QStringLiteral("ابتدا یک مودم را از فهرست انتخاب کنید");
const QString kRemoveQuestion = QStringLiteral("مودم %1 از فهرست حذف شود؟");

enum Column { Port, Interval, Limit, State, Signal, SentToday, ColumnCount };

QTableWidgetItem* cell(const QString& text, bool latin = false)
{
    // A port ("/dev/ttyUSB0, 115200") reads left to right inside the right-to-left table.
    auto* item = new QTableWidgetItem(latin && !text.isEmpty() ? QChar(0x2066) + text + QChar(0x2069) : text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(latin ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
    return item;
}

}  // namespace

ModemsPage::ModemsPage(varkul::ui::FormMainBase& main, ModemBank& bank, QWidget* parent)
    : Page(QStringLiteral("مودم های دیگر"), parent), main_(main), bank_(bank)
{
    setObjectName(QStringLiteral("ModemsPage"));
    const QFont plain = varkul::ui::persianFont(9);

    modemTable = new QTableWidget(0, ColumnCount, this);
    modemTable->setObjectName(QStringLiteral("modemTable"));
    modemTable->setHorizontalHeaderLabels({QStringLiteral("درگاه"), QStringLiteral("فاصله (ثانیه)"),
                                           QStringLiteral("سقف روزانه"), QStringLiteral("وضعیت"),
                                           QStringLiteral("آنتن"), QStringLiteral("ارسال امروز")});
    modemTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    modemTable->setSelectionMode(QAbstractItemView::SingleSelection);
    modemTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    modemTable->verticalHeader()->setVisible(false);
    modemTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    modemTable->horizontalHeader()->setSectionResizeMode(Port, QHeaderView::Interactive);
    modemTable->setColumnWidth(Port, 170);
    modemTable->setFont(plain);
    modemTable->horizontalHeader()->setFont(varkul::ui::persianFont(9, true));

    auto* editor = new QGroupBox(QStringLiteral("مشخصات مودم"), this);
    editor->setObjectName(QStringLiteral("modemEditor"));
    editor->setFont(varkul::ui::persianFont(9, true));
    teModemPort = new QLineEdit(QStringLiteral("COM2, 9600"), editor);
    teModemPort->setObjectName(QStringLiteral("teModemPort"));
    teModemPort->setLayoutDirection(Qt::LeftToRight);
    cmbModemMode = new QComboBox(editor);
    cmbModemMode->setObjectName(QStringLiteral("cmbModemMode"));
    cmbModemMode->addItems({QStringLiteral("Physical/Virtual COM Port"), QStringLiteral("Infrared"),
                            QStringLiteral("Bluetooth"), QStringLiteral("USB")});
    cmbModemProtocol = new QComboBox(editor);
    cmbModemProtocol->setObjectName(QStringLiteral("cmbModemProtocol"));
    cmbModemProtocol->addItems(
        {QStringLiteral("AT Command"), QStringLiteral("Nokia FBus"), QStringLiteral("Nokia MBus")});
    for (QComboBox* c : {cmbModemMode, cmbModemProtocol})
        c->setLayoutDirection(Qt::LeftToRight);
    teModemPin = new QLineEdit(editor);
    teModemPin->setObjectName(QStringLiteral("teModemPin"));
    teModemPin->setLayoutDirection(Qt::LeftToRight);
    seInterval = new QSpinBox(editor);
    seInterval->setObjectName(QStringLiteral("seInterval"));
    seInterval->setRange(0, kMaxIntervalSec);
    seDailyLimit = new QSpinBox(editor);
    seDailyLimit->setObjectName(QStringLiteral("seDailyLimit"));
    seDailyLimit->setRange(0, kMaxDailyLimit);
    seDailyLimit->setSpecialValueText(QStringLiteral("بدون سقف"));
    for (QSpinBox* s : {seInterval, seDailyLimit}) {
        s->setLayoutDirection(Qt::LeftToRight);
        s->setAlignment(Qt::AlignCenter);
        contacts::takeAsciiDigits(s);  // Persian and Arabic-Indic digits too
    }

    auto label = [&](const QString& text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        l->setFont(plain);
        return l;
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const std::pair<QString, QWidget*> fields[] = {
        {QStringLiteral("شماره پورت"), teModemPort},   {QStringLiteral("فاصله ارسال (ثانیه)"), seInterval},
        {QStringLiteral("حالت اتصال"), cmbModemMode},  {QStringLiteral("سقف پیام روزانه"), seDailyLimit},
        {QStringLiteral("سیستم"), cmbModemProtocol},   {QStringLiteral("پین کد"), teModemPin},
    };
    for (int i = 0; i < 6; ++i) {
        const int row = i / 2, col = (i % 2) * 2;
        QLabel* l = label(fields[i].first, editor);
        fields[i].second->setFont(plain);
        fields[i].second->setAccessibleName(fields[i].first);
        grid->addWidget(l, row, col, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(fields[i].second, row, col + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto button = [&](const char* name, const QString& text, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(plain);
        return b;
    };
    btnAddModem = button("btnAddModem", QStringLiteral("افزودن به فهرست"), editor);
    btnSaveModem = button("btnSaveModem", QStringLiteral("ثبت تغییرات"), editor);
    btnRemoveModem = button("btnRemoveModem", QStringLiteral("حذف از فهرست"), editor);
    auto* editButtons = new QHBoxLayout;
    editButtons->addWidget(btnAddModem);
    editButtons->addWidget(btnSaveModem);
    editButtons->addWidget(btnRemoveModem);
    auto* editorBox = new QVBoxLayout(editor);
    editorBox->setContentsMargins(12, 18, 12, 10);
    editorBox->setSpacing(10);
    editorBox->addLayout(grid);
    editorBox->addLayout(editButtons);

    btnConnectModem = button("btnConnectModem", QStringLiteral("اتصال"), this);
    btnDisconnectModem = button("btnDisconnectModem", QStringLiteral("قطع اتصال"), this);
    btnConnectAll = button("btnConnectAll", QStringLiteral("اتصال همه"), this);
    btnDisconnectAll = button("btnDisconnectAll", QStringLiteral("قطع همه"), this);
    btnSearchModems = button("btnSearchModems", QStringLiteral("جستجوی مودم ها"), this);
    auto* actions = new QHBoxLayout;
    for (QPushButton* b : {btnConnectModem, btnDisconnectModem, btnConnectAll, btnDisconnectAll, btnSearchModems})
        actions->addWidget(b);

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    noteLabel->setFont(plain);
    noteLabel->setWordWrap(true);
    noteLabel->setStyleSheet(QStringLiteral("color: #8a1c1c;"));

    auto* holder = new QWidget(this);
    holder->setGeometry(contentRect().adjusted(12, 4, -12, -8));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    box->addWidget(modemTable, 1);
    box->addLayout(actions);
    box->addWidget(editor);
    box->addWidget(noteLabel);

    connect(btnAddModem, &QPushButton::clicked, this, &ModemsPage::btnAddModemClick);
    connect(btnSaveModem, &QPushButton::clicked, this, &ModemsPage::btnSaveModemClick);
    connect(btnRemoveModem, &QPushButton::clicked, this, &ModemsPage::btnRemoveModemClick);
    connect(btnConnectModem, &QPushButton::clicked, this, &ModemsPage::btnConnectModemClick);
    connect(btnDisconnectModem, &QPushButton::clicked, this, &ModemsPage::btnDisconnectModemClick);
    connect(btnConnectAll, &QPushButton::clicked, this, &ModemsPage::btnConnectAllClick);
    connect(btnDisconnectAll, &QPushButton::clicked, this, &ModemsPage::btnDisconnectAllClick);
    connect(btnSearchModems, &QPushButton::clicked, this, &ModemsPage::btnSearchModemsClick);
    connect(modemTable, &QTableWidget::itemSelectionChanged, this, &ModemsPage::showSelected);
    // Mode, protocol and PIN apply to ports, not to an SMS centre.
    connect(teModemPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool port = !isSmppParameter(text);
        for (QWidget* w : std::initializer_list<QWidget*>{cmbModemMode, cmbModemProtocol, teModemPin})
            w->setEnabled(port);
        teModemPort->setToolTip(port ? QString() : text);
    });

    connect(&bank_, &ModemBank::listChanged, this, &ModemsPage::showBank);
    connect(&bank_, &ModemBank::modemChanged, this, &ModemsPage::showRow);
    connect(&bank_, &ModemBank::modemLost, this, [this](const QString& port) { note(kModemLostNote.arg(port)); });
    connect(&bank_, &ModemBank::searchAttempt, this, [this](const QString& parameter) {
        noteLabel->setStyleSheet(QString());
        noteLabel->setText(parameter);
    });
    // The device refresh reads the listed modems too (the timer rests during a send).
    if (main_.Timer3)
        connect(main_.Timer3, &QTimer::timeout, this, [this] {
            if (!busy_)
                bank_.refreshAll();
        });
    showBank();
}

void ModemsPage::showEvent(QShowEvent* e)
{
    Page::showEvent(e);
    // The counts of the day move with every send.
    showBank();
}

void ModemsPage::loadList()
{
    QString error;
    QStringList problems;
    if (!bank_.load(&error, &problems))
        problems.prepend(error);
    if (!problems.isEmpty())
        note(problems.join(u'\n'));
    showBank();
}

void ModemsPage::note(const QString& text)
{
    noteLabel->setStyleSheet(QStringLiteral("color: #8a1c1c;"));
    noteLabel->setText(text);
}

int ModemsPage::selected() const
{
    const QList<QTableWidgetSelectionRange> ranges = modemTable->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void ModemsPage::showBank()
{
    const int keep = selected();
    modemTable->setRowCount(bank_.count());
    for (int i = 0; i < bank_.count(); ++i)
        showRow(i);
    if (keep >= 0 && keep < bank_.count())
        modemTable->setCurrentCell(keep, 0);
    setBusy(busy_);
}

void ModemsPage::showRow(int i)
{
    if (i < 0 || i >= bank_.count() || i >= modemTable->rowCount())
        return;
    const BankModem& m = bank_.modem(i);
    const ModemBank::State state = bank_.state(i);
    QString stateText = state == ModemBank::State::Connected    ? kModemStateConnected
                        : state == ModemBank::State::Connecting ? kModemStateConnecting
                                                                : kModemStateDisconnected;
    const bool smpp = isSmppParameter(m.parameter);
    // An SMS centre shows how it is bound: TRX as transceiver, TX+RX as
    // transmitter and receiver.
    if (smpp && state == ModemBank::State::Connected) {
        const QString bind = bank_.session(i)->info().hardware.section(u',', 0, 0).trimmed();
        if (bind == QLatin1String("transceiver"))
            stateText += QStringLiteral(" (TRX)");
        else if (bind == QLatin1String("transmitter+receiver"))
            stateText += QStringLiteral(" (TX+RX)");
    }
    const int reception = state == ModemBank::State::Connected ? bank_.session(i)->info().reception : -1;
    QString today;
    if (sentToday && state == ModemBank::State::Connected)
        today = QString::number(sentToday(bank_.simKey(i)));
    // An SMS centre by its account; its whole parameter is in the tooltip.
    const std::optional<SmppAccount> account = smpp ? smppAccount(m.parameter) : std::nullopt;
    modemTable->setItem(i, Port, cell(account ? account->text() : m.parameter, true));
    modemTable->setItem(i, Interval, cell(QString::number(m.intervalSec)));
    modemTable->setItem(i, Limit, cell(m.dailyLimit > 0 ? QString::number(m.dailyLimit) : QStringLiteral("-")));
    modemTable->setItem(i, State, cell(stateText));
    modemTable->setItem(i, Signal, cell(levelText(reception)));
    modemTable->setItem(i, SentToday, cell(today));
    const QString device = bank_.imsi(i).isEmpty() ? QString() : QStringLiteral("IMSI ") + bank_.imsi(i);
    const QString imei = state == ModemBank::State::Connected ? bank_.session(i)->info().imei : QString();
    QStringList tip{imei.isEmpty() ? QString() : QStringLiteral("IMEI ") + imei, device};
    if (smpp)
        tip = QStringList{m.parameter, state == ModemBank::State::Connected ? bank_.session(i)->info().hardware
                                                                            : QString()};
    modemTable->item(i, Port)->setToolTip(tip.join(u'\n').trimmed());
}

void ModemsPage::showSelected()
{
    const int i = selected();
    if (i < 0)
        return;
    const BankModem& m = bank_.modem(i);
    teModemPort->setText(m.parameter);
    cmbModemMode->setCurrentIndex(m.mode - 1);
    cmbModemProtocol->setCurrentIndex(m.protocol - 1);
    teModemPin->setText(m.pin);
    seInterval->setValue(m.intervalSec);
    seDailyLimit->setValue(m.dailyLimit);
}

BankModem ModemsPage::editedModem() const
{
    BankModem m;
    m.parameter = teModemPort->text().trimmed();
    m.mode = cmbModemMode->currentIndex() + 1;
    m.protocol = cmbModemProtocol->currentIndex() + 1;
    m.pin = teModemPin->text();
    m.intervalSec = seInterval->value();
    m.dailyLimit = seDailyLimit->value();
    return m;
}

// While a connect or a search waits for a device, the page takes no other click.
void ModemsPage::setBusy(bool busy)
{
    busy_ = busy;
    for (QPushButton* b : {btnAddModem, btnSaveModem, btnRemoveModem, btnConnectModem, btnDisconnectModem,
                           btnConnectAll, btnDisconnectAll, btnSearchModems})
        b->setEnabled(!busy);
}

void ModemsPage::btnAddModemClick()
{
    QString error;
    if (!bank_.add(editedModem(), &error)) {
        varkul::ui::ShowMessage(error, this);
        return;
    }
    modemTable->setCurrentCell(bank_.count() - 1, 0);
}

void ModemsPage::btnSaveModemClick()
{
    const int i = selected();
    if (i < 0) {
        varkul::ui::ShowMessage(kPickModem, this);
        return;
    }
    QString error;
    if (!bank_.update(i, editedModem(), &error))
        varkul::ui::ShowMessage(error, this);
}

void ModemsPage::btnRemoveModemClick()
{
    const int i = selected();
    if (i < 0) {
        varkul::ui::ShowMessage(kPickModem, this);
        return;
    }
    if (!varkul::ui::AskOkCancel(kRemoveQuestion.arg(bank_.label(i)), this))
        return;
    QString error;
    if (!bank_.remove(i, &error))
        varkul::ui::ShowMessage(error, this);
}

void ModemsPage::btnConnectModemClick()
{
    const int i = selected();
    if (i < 0) {
        varkul::ui::ShowMessage(kPickModem, this);
        return;
    }
    setBusy(true);
    bank_.passwords().setAsk(SmppPasswordDialog::asker(window()));
    QString error;
    const bool ok = bank_.connectModem(i, &error);
    setBusy(false);
    // Nothing to say when the operator cancelled a password prompt.
    if (!ok && !error.isEmpty())
        varkul::ui::ShowMessage(error, this);
}

void ModemsPage::btnDisconnectModemClick()
{
    const int i = selected();
    if (i < 0) {
        varkul::ui::ShowMessage(kPickModem, this);
        return;
    }
    if (!bank_.disconnectModem(i))
        varkul::ui::ShowMessage(kDisconnectFailed, this);
}

void ModemsPage::btnConnectAllClick()
{
    setBusy(true);
    bank_.passwords().setAsk(SmppPasswordDialog::asker(window()));
    bank_.connectAll();
    setBusy(false);
    // Those that did not connect show as disconnected in the list.
}

void ModemsPage::btnDisconnectAllClick()
{
    bank_.disconnectAll();
}

void ModemsPage::btnSearchModemsClick()
{
    setBusy(true);
    auto* box = qobject_cast<TForm2*>(main_.windows.Form2);
    QMetaObject::Connection cancel;
    if (box) {
        cancel = connect(box, &TForm2::cancelRequested, &bank_, &ModemBank::cancelSearch);
        box->popUp();
    }
    const QStringList found = bank_.searchPorts(cmbModemMode->currentIndex() + 1, cmbModemProtocol->currentIndex() + 1,
                                                teModemPin->text());
    if (box) {
        disconnect(cancel);
        box->hide();
    }
    noteLabel->clear();
    BankModem m = editedModem();
    int added = 0;
    QString error;
    for (const QString& parameter : found) {
        m.parameter = parameter;
        if (bank_.add(m, &error))
            ++added;
    }
    setBusy(false);
    if (!error.isEmpty())
        note(error);
    varkul::ui::ShowMessage(added > 0 ? kModemsFound.arg(added) : kNoDeviceFound, this);
}

}  // namespace varkul::modem
