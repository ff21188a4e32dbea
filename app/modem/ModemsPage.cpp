/*
 * Builds the page that lists every modem a send may use and passes each operator action to the
 * ModemBank. Table row 0 always shows the first modem and row r shows bank entry r - 1, so
 * selected() turns the selection into a bank index (-1 the first modem, -2 none) that every
 * handler starts from. The table is rebuilt from the bank on listChanged and on each show, while
 * single rows are redrawn on modemChanged and on the first session's signals. Connects and the
 * search block until the bank returns, with setBusy disabling the buttons meanwhile, and Timer3's
 * refresh is skipped while busy.
 */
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

// State texts for the State column; showRow picks exactly one of the three for each row.
const QString kModemStateConnected = QStringLiteral("وصل");
const QString kModemStateConnecting = QStringLiteral("در حال اتصال");
const QString kModemStateDisconnected = QStringLiteral("قطع");
// Filled with the number of search results that the bank accepted as new entries.
const QString kModemsFound = QStringLiteral("%1 مودم پیدا شد و به فهرست افزوده شد");
const QString kModemLostNote = QStringLiteral("ارتباط با مودم %1 قطع شد");

namespace {

// Shown when an action needs a selected row and the table has no selection.
const QString kPickModem = QStringLiteral("ابتدا یک مودم را از فهرست انتخاب کنید");
// The first row is the connection page's modem: only its pacing is edited here.
const QString kFirstModemOwned =
    QStringLiteral("مودم اول در صفحه اتصال وصل و قطع می شود و از این فهرست حذف نمی شود ؛ اینجا فقط فاصله ارسال و سقف روزانه آن ثبت می شود");
// These two values mirror selected(): row 0 maps to -1 and an empty selection to -2, and every
// "nothing selected" test is written as i < kFirst, so kNone must stay below kFirst.
constexpr int kFirst = -1;  // the first modem's index
constexpr int kNone = -2;   // no row selected
const QString kRemoveQuestion = QStringLiteral("مودم %1 از فهرست حذف شود؟");

// Column indices in table order; ColumnCount sizes the table and bounds the bolding loop in
// showRow.
enum Column { Port, Interval, Limit, State, Signal, SentToday, ColumnCount };

// Builds a read-only cell; with latin set, a non-empty text is wrapped in the Unicode
// left-to-right isolate and pop-directional-isolate marks, while an empty text is left unwrapped
// so the cell stays truly empty.
QTableWidgetItem* cell(const QString& text, bool latin = false)
{
    // A port ("/dev/ttyUSB0, 115200") reads left to right inside the right-to-left table.
    auto* item = new QTableWidgetItem(latin && !text.isEmpty() ? QChar(0x2066) + text + QChar(0x2069) : text);
    // The flags omit ItemIsEditable, so a cell cannot be edited even apart from the table's
    // NoEditTriggers.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Port cells align left like the Latin text they hold; every other cell is centred.
    item->setTextAlignment(latin ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter));
    return item;
}

}  // namespace

// The widgets are all built before the signal connections and the closing showBank(), because
// showBank reaches every button through setBusy and showRow writes into the table.
ModemsPage::ModemsPage(varkul::ui::FormMainBase& main, ModemBank& bank, QWidget* parent)
    : Page(QStringLiteral("مودم های دیگر"), parent), main_(main), bank_(bank)
{
    setObjectName(QStringLiteral("ModemsPage"));
    const QFont plain = varkul::ui::persianFont(9);

    // The table starts with no rows; showBank sets the count to the bank's count plus one for the
    // first modem.
    modemTable = new QTableWidget(0, ColumnCount, this);
    modemTable->setObjectName(QStringLiteral("modemTable"));
    modemTable->setHorizontalHeaderLabels({QStringLiteral("درگاه"), QStringLiteral("فاصله (ثانیه)"),
                                           QStringLiteral("سقف روزانه"), QStringLiteral("وضعیت"),
                                           QStringLiteral("آنتن"), QStringLiteral("ارسال امروز")});
    modemTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    modemTable->setSelectionMode(QAbstractItemView::SingleSelection);
    modemTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    modemTable->verticalHeader()->setVisible(false);
    // Every column stretches except Port, which the operator can resize and which starts at 170
    // pixels.
    modemTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    modemTable->horizontalHeader()->setSectionResizeMode(Port, QHeaderView::Interactive);
    modemTable->setColumnWidth(Port, 170);
    modemTable->setFont(plain);
    modemTable->horizontalHeader()->setFont(varkul::ui::persianFont(9, true));

    auto* editor = new QGroupBox(QStringLiteral("مشخصات مودم"), this);
    editor->setObjectName(QStringLiteral("modemEditor"));
    editor->setFont(varkul::ui::persianFont(9, true));
    // The port box starts with this text until a row is selected and showSelected loads that row's
    // parameter.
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
    // Both ranges start at 0, and the daily limit's 0 is the "no limit" value that showRow prints
    // as "-".
    seInterval->setRange(0, kMaxIntervalSec);
    seDailyLimit = new QSpinBox(editor);
    seDailyLimit->setObjectName(QStringLiteral("seDailyLimit"));
    seDailyLimit->setRange(0, kMaxDailyLimit);
    // A special value text is shown in place of the minimum, so a daily limit of 0 displays as the
    // no-limit caption.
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
    // The pairs are listed in reading order, two fields to a grid row.
    const std::pair<QString, QWidget*> fields[] = {
        {QStringLiteral("شماره پورت"), teModemPort},   {QStringLiteral("فاصله ارسال (ثانیه)"), seInterval},
        {QStringLiteral("حالت اتصال"), cmbModemMode},  {QStringLiteral("سقف پیام روزانه"), seDailyLimit},
        {QStringLiteral("سیستم"), cmbModemProtocol},   {QStringLiteral("پین کد"), teModemPin},
    };
    // Row i / 2 and label column (i % 2) * 2: for example i = 3 (the daily limit) lands on row 1
    // with its label in column 2 and its field in column 3.
    for (int i = 0; i < 6; ++i) {
        const int row = i / 2, col = (i % 2) * 2;
        QLabel* l = label(fields[i].first, editor);
        fields[i].second->setFont(plain);
        // Each field takes its label's text as its accessible name.
        fields[i].second->setAccessibleName(fields[i].first);
        grid->addWidget(l, row, col, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(fields[i].second, row, col + 1);
    }
    // Only the two field columns stretch; the label columns keep their natural width.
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

    // The action buttons sit under the table, outside the editor group.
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
    // Red is the note colour; a search attempt clears the style to show the port being tried in
    // plain text, and note() sets red again.
    noteLabel->setStyleSheet(QStringLiteral("color: #8a1c1c;"));

    auto* holder = new QWidget(this);
    // The holder gets a fixed geometry inside the page's content rectangle, and the layout
    // arranges the widgets within it.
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
    // Every selection change loads the selected row into the editor and sets which editor widgets
    // are enabled.
    connect(modemTable, &QTableWidget::itemSelectionChanged, this, &ModemsPage::showSelected);
    // Mode, protocol and PIN apply to ports, not to an SMS centre.
    connect(teModemPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool port = !isSmppParameter(text);
        for (QWidget* w : std::initializer_list<QWidget*>{cmbModemMode, cmbModemProtocol, teModemPin})
            w->setEnabled(port);
        // An SMPP parameter gets a tooltip holding its full text; a port gets none.
        teModemPort->setToolTip(port ? QString() : text);
    });

    // listChanged rebuilds the whole table, while modemChanged redraws only the row of the bank
    // index it carries.
    connect(&bank_, &ModemBank::listChanged, this, &ModemsPage::showBank);
    connect(&bank_, &ModemBank::modemChanged, this, &ModemsPage::showRow);
    // Without a first session, row 0 is redrawn only when showBank rebuilds the table.
    if (ModemSession* first = bank_.firstSession()) {
        auto showFirst = [this] { showRow(kFirst); };
        connect(first, &ModemSession::connected, this, showFirst);
        connect(first, &ModemSession::disconnected, this, showFirst);
        connect(first, &ModemSession::infoChanged, this, showFirst);
        // The first modem's IMSI is learnt after its connect, so its row is drawn again once the
        // bank knows it.
        connect(&bank_, &ModemBank::firstImsiKnown, this, showFirst);
    }
    connect(&bank_, &ModemBank::modemLost, this, [this](const QString& port) { note(kModemLostNote.arg(port)); });
    // During a search, each port being tried replaces the note text.
    connect(&bank_, &ModemBank::searchAttempt, this, [this](const QString& parameter) {
        noteLabel->setStyleSheet(QString());
        noteLabel->setText(parameter);
    });
    // The device refresh reads the listed modems too (the timer rests during a send).
    if (main_.Timer3)
        connect(main_.Timer3, &QTimer::timeout, this, [this] {
            // While this page's own connect or search is running, the refresh is skipped.
            if (!busy_)
                bank_.refreshAll();
        });
    // The first fill, so the table shows the bank before the page is first shown.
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
    // load() fills error when it fails and problems with the lines it skipped; on a failure the
    // error goes first, and everything is shown together in the note.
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
    // Sets the red style again, because a search attempt may have cleared it.
    noteLabel->setStyleSheet(QStringLiteral("color: #8a1c1c;"));
    noteLabel->setText(text);
}

// Row 0 is the first modem (index -1), row r the bank's entry r - 1.
int ModemsPage::selected() const
{
    const QList<QTableWidgetSelectionRange> ranges = modemTable->selectedRanges();
    // The selection mode is single, so there is at most one range; for example a selected row 3
    // gives bank index 2 and row 0 gives -1.
    return ranges.isEmpty() ? kNone : ranges.first().topRow() - 1;
}

void ModemsPage::showBank()
{
    // The selection is read before the row count changes, because shrinking the table can drop it;
    // for example keep = 2 with two entries left fails keep < count, so nothing is selected again.
    const int keep = selected();
    modemTable->setRowCount(bank_.count() + 1);
    for (int i = kFirst; i < bank_.count(); ++i)
        showRow(i);
    if (keep >= kFirst && keep < bank_.count())
        modemTable->setCurrentCell(keep + 1, 0);
    // Applies busy_ again, because the selection may have changed and setBusy's first-modem rule
    // depends on it.
    setBusy(busy_);
}

void ModemsPage::showRow(int i)
{
    const int row = i + 1;
    // Guards against indices outside the bank and against a modemChanged that arrives before
    // showBank has grown the table.
    if (i < kFirst || i >= bank_.count() || row >= modemTable->rowCount())
        return;
    ModemSession* session = i == kFirst ? bank_.firstSession() : bank_.session(i);
    const BankModem m = i == kFirst ? bank_.firstModem() : bank_.modem(i);
    // A listed modem takes its state from the bank, while the first modem's state comes from its
    // session, with connecting checked before connected; without a session it shows as
    // disconnected.
    const ModemBank::State state = i != kFirst                                  ? bank_.state(i)
                                   : session && session->isConnecting()         ? ModemBank::State::Connecting
                                   : session && session->isConnected()          ? ModemBank::State::Connected
                                                                                : ModemBank::State::Disconnected;
    QString stateText = state == ModemBank::State::Connected    ? kModemStateConnected
                        : state == ModemBank::State::Connecting ? kModemStateConnecting
                                                                : kModemStateDisconnected;
    const bool smpp = isSmppParameter(m.parameter);
    // An SMS centre shows how it is bound: TRX as transceiver, TX+RX as
    // transmitter and receiver.
    if (smpp && state == ModemBank::State::Connected) {
        // The bind is the first comma-separated part of the session's hardware text: for example
        // "transceiver, ..." gives the " (TRX)" suffix.
        const QString bind = session->info().hardware.section(u',', 0, 0).trimmed();
        if (bind == QLatin1String("transceiver"))
            stateText += QStringLiteral(" (TRX)");
        else if (bind == QLatin1String("transmitter+receiver"))
            stateText += QStringLiteral(" (TX+RX)");
    }
    const bool connected = state == ModemBank::State::Connected;
    // A reception of -1 makes levelText return nothing, so the Signal cell is empty unless the
    // modem is connected.
    const int reception = connected ? session->info().reception : -1;
    // The first modem's IMSI is read after its connect; its row is shown again then.
    const QString imsi = i == kFirst ? (connected ? bank_.knownFirstImsi() : QString()) : bank_.imsi(i);
    // The first modem's SIM key may still be unknown, whereas a listed modem always has one from
    // the bank.
    const std::optional<QString> key = i == kFirst ? bank_.knownFirstSimKey() : std::optional<QString>(bank_.simKey(i));
    QString today;
    // The SentToday cell stays empty unless a counter is set, the modem is connected and its SIM
    // key is known.
    if (sentToday && connected && key)
        today = QString::number(sentToday(*key));
    // An SMS centre by its account; its whole parameter is in the tooltip.
    const std::optional<SmppAccount> account = smpp ? smppAccount(m.parameter) : std::nullopt;
    // The Port cell is marked as Latin, so both an account text and a raw port read left to right.
    modemTable->setItem(row, Port, cell(account ? account->text() : m.parameter, true));
    modemTable->setItem(row, Interval, cell(QString::number(m.intervalSec)));
    // A daily limit of 0 means no limit and is shown as "-".
    modemTable->setItem(row, Limit, cell(m.dailyLimit > 0 ? QString::number(m.dailyLimit) : QStringLiteral("-")));
    modemTable->setItem(row, State, cell(stateText));
    modemTable->setItem(row, Signal, cell(levelText(reception)));
    modemTable->setItem(row, SentToday, cell(today));
    const QString device = imsi.isEmpty() ? QString() : QStringLiteral("IMSI ") + imsi;
    const QString imei = connected ? session->info().imei : QString();
    // A modem's tooltip lists its IMEI and IMSI; an SMS centre's lists its full parameter and its
    // hardware text instead; the first modem's also starts with a caption line, and trimmed()
    // removes the blank lines left at either end by empty entries.
    QStringList tip{imei.isEmpty() ? QString() : QStringLiteral("IMEI ") + imei, device};
    if (smpp)
        tip = QStringList{m.parameter, connected ? session->info().hardware : QString()};
    if (i == kFirst)
        tip.prepend(QStringLiteral("مودم اول (صفحه اتصال)"));
    modemTable->item(row, Port)->setToolTip(tip.join(u'\n').trimmed());
    // Every cell in the first modem's row is bold, which sets it apart from the listed entries.
    if (i == kFirst)
        for (int c = 0; c < ColumnCount; ++c) {
            QFont bold = modemTable->item(row, c)->font();
            bold.setBold(true);
            modemTable->item(row, c)->setFont(bold);
        }
}

void ModemsPage::showSelected()
{
    const int i = selected();
    // The first modem's port, mode, protocol and PIN are the connection page's.
    const bool first = i == kFirst;
    // A listed row, or no selection, enables these widgets unless the page is busy; the first
    // modem's row disables them.
    for (QWidget* w : std::initializer_list<QWidget*>{teModemPort, btnRemoveModem, btnConnectModem, btnDisconnectModem})
        w->setEnabled(!first && !busy_);
    if (first)
        for (QWidget* w : std::initializer_list<QWidget*>{cmbModemMode, cmbModemProtocol, teModemPin})
            w->setEnabled(false);
    else
        emit teModemPort->textChanged(teModemPort->text());  // mode, protocol and PIN by the port
    // With nothing selected, the editor keeps whatever it holds.
    if (i < kFirst)
        return;
    const BankModem m = first ? bank_.firstModem() : bank_.modem(i);
    teModemPort->setText(m.parameter);
    // The mode and protocol are stored 1-based and shown as 0-based combo indices; editedModem
    // adds the 1 back.
    cmbModemMode->setCurrentIndex(m.mode - 1);
    cmbModemProtocol->setCurrentIndex(m.protocol - 1);
    teModemPin->setText(m.pin);
    seInterval->setValue(m.intervalSec);
    seDailyLimit->setValue(m.dailyLimit);
}

BankModem ModemsPage::editedModem() const
{
    BankModem m;
    // The port text is trimmed; the PIN is taken exactly as typed.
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
    // While the first modem is selected, Remove, Connect and Disconnect stay disabled even when
    // the page is not busy; the editor fields are left as they are.
    const bool first = selected() == kFirst;
    for (QPushButton* b : {btnAddModem, btnSaveModem, btnRemoveModem, btnConnectModem, btnDisconnectModem,
                           btnConnectAll, btnDisconnectAll, btnSearchModems})
        b->setEnabled(!busy && !(first && (b == btnRemoveModem || b == btnConnectModem || b == btnDisconnectModem)));
}

void ModemsPage::btnAddModemClick()
{
    QString error;
    // The bank fills error with its reason when it refuses the entry, and that reason is shown as
    // it is.
    if (!bank_.add(editedModem(), &error)) {
        varkul::ui::ShowMessage(error, this);
        return;
    }
    // Row bank_.count() holds entry count - 1, and selecting it loads the new entry into the
    // editor through showSelected.
    modemTable->setCurrentCell(bank_.count(), 0);  // the new last row
}

// A listed modem's index, or -1 after saying why there is none (nothing
// selected, or the first modem, which the connection page owns).
int ModemsPage::listedSelection()
{
    const int i = selected();
    // Any value at or below kFirst ends the action here: the first modem gets its own explanation,
    // while none gets the pick-a-modem message.
    if (i < kFirst || i == kFirst) {
        varkul::ui::ShowMessage(i == kFirst ? kFirstModemOwned : kPickModem, this);
        return -1;
    }
    return i;
}

void ModemsPage::btnSaveModemClick()
{
    const int i = selected();
    // Saving also works on the first modem, which is why this uses selected() and not
    // listedSelection().
    if (i < kFirst) {
        varkul::ui::ShowMessage(kPickModem, this);
        return;
    }
    QString error;
    // On the first modem only the pacing (interval and daily limit) is written; a listed entry is
    // replaced by the whole edited modem.
    if (!(i == kFirst ? bank_.setFirstPacing(editedModem(), &error) : bank_.update(i, editedModem(), &error)))
        varkul::ui::ShowMessage(error, this);
}

void ModemsPage::btnRemoveModemClick()
{
    const int i = listedSelection();
    if (i < 0)
        return;
    // The operator confirms first, with the entry shown by the bank's label for it.
    if (!varkul::ui::AskOkCancel(kRemoveQuestion.arg(bank_.label(i)), this))
        return;
    QString error;
    if (!bank_.remove(i, &error))
        varkul::ui::ShowMessage(error, this);
}

void ModemsPage::btnConnectModemClick()
{
    const int i = listedSelection();
    if (i < 0)
        return;
    // The bank's connect blocks until the device answers, so the buttons stay disabled for that
    // whole time.
    setBusy(true);
    // Before each connect, the password asker is set with this window, so an SMS centre's password
    // prompt opens over the current window.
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
    const int i = listedSelection();
    if (i < 0)
        return;
    QString error;
    // When the bank reports no reason, a generic disconnect failure message is shown.
    if (!bank_.disconnectModem(i, &error))
        varkul::ui::ShowMessage(error.isEmpty() ? kDisconnectFailed : error, this);
}

void ModemsPage::btnConnectAllClick()
{
    // Busy like a single connect, with the password asker installed for every SMS centre among the
    // entries; no message follows.
    setBusy(true);
    bank_.passwords().setAsk(SmppPasswordDialog::asker(window()));
    bank_.connectAll();
    setBusy(false);
    // Those that did not connect show as disconnected in the list.
}

void ModemsPage::btnDisconnectAllClick()
{
    // Disconnecting is not wrapped in setBusy.
    bank_.disconnectAll();
}

void ModemsPage::btnSearchModemsClick()
{
    setBusy(true);
    // The search box may be absent, and the search then runs with no box and no way to cancel it.
    auto* box = qobject_cast<TForm2*>(main_.windows.Form2);
    QMetaObject::Connection cancel;
    if (box) {
        // The box's cancel reaches the bank only during this search; the connection is dropped
        // afterwards, so a later cancel does nothing.
        cancel = connect(box, &TForm2::cancelRequested, &bank_, &ModemBank::cancelSearch);
        box->popUp();
    }
    // The search uses the editor's mode, protocol and PIN; every port it returns is then added
    // with the editor's other values.
    const QStringList found = bank_.searchPorts(cmbModemMode->currentIndex() + 1, cmbModemProtocol->currentIndex() + 1,
                                                teModemPin->text());
    if (box) {
        disconnect(cancel);
        box->hide();
    }
    // Clears the text of the last port tried that the search left in the note.
    noteLabel->clear();
    BankModem m = editedModem();
    int added = 0;
    QString error;
    for (const QString& parameter : found) {
        m.parameter = parameter;
        // Each refused port overwrites error, so only the last reason is shown, while added counts
        // only the ports that were accepted.
        if (bank_.add(m, &error))
            ++added;
    }
    setBusy(false);
    if (!error.isEmpty())
        note(error);
    // When nothing was added, the no-device message is shown even when ports were found but all
    // were refused.
    varkul::ui::ShowMessage(added > 0 ? kModemsFound.arg(added) : kNoDeviceFound, this);
}

}  // namespace varkul::modem
