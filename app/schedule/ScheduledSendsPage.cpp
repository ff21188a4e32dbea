/*
 * Shows the scheduled entries in a table and edits them through a form, storing them in the
 * messages database through a ScheduleTable that attach connects on first use. Selecting a row
 * loads the entry into the form and into base_ and otherArgs_. editedEntry turns the form back
 * into an Entry, keeping from base_ the request settings the form does not show and appending
 * otherArgs_; the buttons then pass it to add or update. A 30-second timer calls runDueNow, which
 * hands the due entries to runDue with a send function built from runRequestOf and the send hook,
 * then rebuilds the table. The hooks clock, firstModem, sending, send and installTimer are each
 * checked for being set before use.
 */
#include "ScheduledSendsPage.h"

#include "ProgramFolder.h"
#include "SendJournal.h"
#include "Store.h"
#include "SystemdUnits.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace varkul::schedule {

namespace {

const QString kTitle = QStringLiteral("ارسال زمان بندی شده");
const QString kBadOnce = QStringLiteral("لطفا تاریخ و ساعت ارسال را به صورت  1405/01/15 08:30  وارد نمایید");
const QString kBadDaily = QStringLiteral("لطفا ساعت ارسال را به صورت  08:30  وارد نمایید");
const QString kPassed = QStringLiteral("زمان وارد شده گذشته است");
const QString kNoTarget = QStringLiteral("لطفا گیرنده پیام را وارد نمایید");
const QString kBadRange = QStringLiteral("بازه را به صورت  شماره اول-شماره دوم  وارد نمایید");
const QString kNoText = QStringLiteral("لطفا متن پیام را وارد نمایید");
const QString kNoEntry = QStringLiteral("لطفا ابتدا یکی از ارسال های زمان بندی شده را انتخاب نمایید");
const QString kRemoveQuestion = QStringLiteral("آیا ارسال زمان بندی شده انتخاب شده حذف گردد؟");
const QString kInterrupted = QStringLiteral("ارسال نیمه کاره ماند و از روی فایل send.jnl ثبت گردید");
const QString kNoDatabase = QStringLiteral("بانک اطلاعات پیامها در دسترس نیست");

const QStringList kModes = {QStringLiteral("ارسال به شماره"), QStringLiteral("ارسال به گروه"),
                            QStringLiteral("ارسال به کلیه گروه ها"), QStringLiteral("ارسال به بازه شماره های")};
const QStringList kFilters = {QStringLiteral("بدون فیلتر تاریخ"), QStringLiteral("تولد اعضا در روز ارسال"),
                              QStringLiteral("عقد قرارداد اعضا در روز ارسال")};
const QStringList kColumns = {QStringLiteral("شماره"), QStringLiteral("زمان ارسال"), QStringLiteral("گیرنده و پیام"),
                              QStringLiteral("وضعیت"), QStringLiteral("آخرین ارسال"), QStringLiteral("ارسال بعدی")};

// Form captions get the page font here because they are made after the loop in the constructor
// that sets the fonts of the children.
QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(varkul::ui::persianFont(9));
    return l;
}

}  // namespace

ScheduledSendsPage::ScheduledSendsPage(Store& store, QWidget* parent) : Page(kTitle, parent), store_(store)
{
    setObjectName(QStringLiteral("ScheduledSendsPage"));
    // Each cell holds the entry id under Qt::UserRole; selectedId and btnAddClick read it from
    // column 0.
    scheduleTable = new QTableWidget(0, kColumns.size(), this);
    scheduleTable->setObjectName(QStringLiteral("scheduleTable"));
    scheduleTable->setHorizontalHeaderLabels(kColumns);
    scheduleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    scheduleTable->setSelectionMode(QAbstractItemView::SingleSelection);
    scheduleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    scheduleTable->verticalHeader()->hide();
    scheduleTable->horizontalHeader()->setStretchLastSection(false);
    scheduleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    scheduleTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    rbOnce = new QRadioButton(QStringLiteral("یک بار در"), this);
    rbDaily = new QRadioButton(QStringLiteral("هر روز ساعت"), this);
    rbOnce->setChecked(true);
    teWhen = new QLineEdit(this);
    teWhen->setObjectName(QStringLiteral("teWhen"));
    teWhen->setLayoutDirection(Qt::LeftToRight);
    cmbMode = new QComboBox(this);
    cmbMode->addItems(kModes);
    teTarget = new QLineEdit(this);
    teTarget->setObjectName(QStringLiteral("teTarget"));
    cmbDayFilter = new QComboBox(this);
    cmbDayFilter->addItems(kFilters);
    tePort = new QLineEdit(this);
    tePort->setObjectName(QStringLiteral("tePort"));
    tePort->setLayoutDirection(Qt::LeftToRight);
    tePort->setPlaceholderText(QStringLiteral("COM1, 115200"));
    tmText = new QPlainTextEdit(this);
    tmText->setObjectName(QStringLiteral("tmText"));
    tmText->setFixedHeight(64);
    cbEnabled = new QCheckBox(QStringLiteral("فعال"), this);
    cbEnabled->setChecked(true);
    btnAdd = new QPushButton(QStringLiteral("افزودن"), this);
    btnSave = new QPushButton(QStringLiteral("ذخیره تغییرات"), this);
    btnRemove = new QPushButton(QStringLiteral("حذف"), this);
    btnSwitch = new QPushButton(QStringLiteral("فعال / غیر فعال"), this);
    btnInstall = new QPushButton(QStringLiteral("ارسال با برنامه بسته"), this);
    btnInstall->setToolTip(QStringLiteral("نصب زمان سنج سیستم (systemd) تا ارسال ها با برنامه بسته هم انجام شوند"));
    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    noteLabel->setWordWrap(true);
    // Applies the form font to every child made so far except the page title, which keeps its own
    // font.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != titleLabel())
            w->setFont(varkul::ui::persianFont(9));

    auto* holder = new QWidget(this);
    holder->setGeometry(contentRect().adjusted(10, 0, -10, -8));
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    outer->addWidget(scheduleTable, 1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    auto* when = new QHBoxLayout;
    when->addWidget(rbOnce);
    when->addWidget(rbDaily);
    when->addWidget(teWhen, 1);
    grid->addWidget(label(QStringLiteral("زمان :"), this), 0, 0);
    grid->addLayout(when, 0, 1);
    grid->addWidget(cbEnabled, 0, 2);
    grid->addWidget(label(QStringLiteral("گیرنده :"), this), 1, 0);
    auto* who = new QHBoxLayout;
    who->addWidget(cmbMode);
    who->addWidget(teTarget, 1);
    who->addWidget(cmbDayFilter);
    grid->addLayout(who, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("مودم :"), this), 2, 0);
    grid->addWidget(tePort, 2, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("متن پیام :"), this), 3, 0, Qt::AlignTop);
    grid->addWidget(tmText, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnSave, btnRemove, btnSwitch, btnInstall})
        buttons->addWidget(b);
    outer->addLayout(buttons);
    outer->addWidget(noteLabel);

    connect(btnAdd, &QPushButton::clicked, this, [this] { varkul::ui::guarded([this] { btnAddClick(); }, this); });
    connect(btnSave, &QPushButton::clicked, this, [this] { varkul::ui::guarded([this] { btnSaveClick(); }, this); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { varkul::ui::guarded([this] { btnRemoveClick(); }, this); });
    connect(btnSwitch, &QPushButton::clicked, this, [this] { varkul::ui::guarded([this] { btnSwitchClick(); }, this); });
    connect(btnInstall, &QPushButton::clicked, this, [this] { varkul::ui::guarded([this] { btnInstallClick(); }, this); });
    connect(scheduleTable, &QTableWidget::itemSelectionChanged, this, &ScheduledSendsPage::selectionChanged);
    // The day filter applies only to the two group modes (items 1 and 2) and is reset to none for
    // the others. The target box is off for all groups (item 2), which needs no target. It is
    // called once below so the starting mode is shown correctly.
    auto modeChanged = [this] {
        const bool groups = cmbMode->currentIndex() == 1 || cmbMode->currentIndex() == 2;
        cmbDayFilter->setEnabled(groups);
        if (!groups)
            cmbDayFilter->setCurrentIndex(0);
        teTarget->setEnabled(cmbMode->currentIndex() != 2);
    };
    connect(cmbMode, &QComboBox::currentIndexChanged, this, modeChanged);
    modeChanged();

    // While the window is open it holds the program folder: it runs the due
    // entries itself, checked twice a minute.
    dueTimer = new QTimer(this);
    // Slots are whole minutes, so checking every 30 seconds sees each minute at least once.
    dueTimer->setInterval(30000);
    connect(dueTimer, &QTimer::timeout, this, [this] { varkul::ui::guarded([this] { runDueNow(); }, this); });
    dueTimer->start();
}

QDateTime ScheduledSendsPage::now() const
{
    // When the clock hook is unset, the machine's current local time is used.
    return clock ? clock() : QDateTime::currentDateTime();
}

bool ScheduledSendsPage::attach()
{
    // A closed messages database clears attached_, so the table is attached again once the
    // database reopens.
    if (!store_.messagesOpen())
        return attached_ = false;
    // Attaches only once while the database stays open; later calls reuse the result.
    if (!attached_)
        attached_ = table_.attach(store_.ADOConnection2());
    return attached_;
}

void ScheduledSendsPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    reload();
    // Fills in the modem only when the box is empty, so a typed port is not overwritten each time
    // the page is shown.
    if (tePort->text().isEmpty() && firstModem)
        tePort->setText(firstModem());
}

void ScheduledSendsPage::reload()
{
    // The selected id is kept before the rows are cleared, so the same entry is selected again
    // after the rebuild.
    const std::optional<qint64> keep = selectedId();
    scheduleTable->setRowCount(0);
    if (!attach()) {
        noteLabel->setText(kNoDatabase);
        return;
    }
    const auto entries = table_.entries();
    if (!entries) {
        noteLabel->setText(table_.lastError());
        return;
    }
    const QDateTime t = now();
    for (const Entry& e : *entries) {
        const auto last = table_.lastRun(e.id);
        // The next run is worked out from the slot of the newest run, so a one-off that has
        // already run shows no next time.
        const auto next = nextRun(e, t, last ? std::optional<QDateTime>(last->slot) : std::nullopt);
        const int row = scheduleTable->rowCount();
        scheduleTable->insertRow(row);
        const QStringList cells = {
            QString::number(e.id),
            whenText(e, true),
            whatText(e, true),
            e.enabled ? QStringLiteral("فعال") : QStringLiteral("غیر فعال"),
            last ? solarText(last->slot) + QStringLiteral("  ") + statusText(*last, true) : QString(),
            next ? solarText(*next) : QString(),
        };
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(Qt::UserRole, e.id);
            scheduleTable->setItem(row, c, item);
        }
        if (keep && *keep == e.id)
            scheduleTable->selectRow(row);
    }
}

std::optional<qint64> ScheduledSendsPage::selectedId() const
{
    const auto rows = scheduleTable->selectionModel() ? scheduleTable->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return std::nullopt;
    // The id comes from the item data of column 0, not from its text.
    return scheduleTable->item(rows.first().row(), 0)->data(Qt::UserRole).toLongLong();
}

void ScheduledSendsPage::selectionChanged()
{
    const auto id = selectedId();
    if (!id || !attach())
        return;
    const auto e = table_.entry(*id);
    if (!e)
        return;
    (e->repeat == Repeat::Once ? rbOnce : rbDaily)->setChecked(true);
    teWhen->setText(e->repeat == Repeat::Once ? solarText(e->at) : e->time.toString(QStringLiteral("HH:mm")));
    cbEnabled->setChecked(e->enabled);
    // An entry that reads a text file shows an empty text box, and editedEntry then keeps the file
    // unless text is typed.
    tmText->setPlainText(e->textFile.isEmpty() ? e->text : QString());
    const auto parsed = requestOf(e->args);
    // Options that cannot be read leave the mode, target, filter and ports as the form last showed
    // them.
    if (!parsed)
        return;
    base_ = parsed->request;
    otherArgs_ = parsed->other;
    showTarget();
    // The combo items follow the order of DayFilter: None, Birthdays, Contracts.
    cmbDayFilter->setCurrentIndex(int(parsed->filter));
    tePort->setText(parsed->ports.join(QStringLiteral("; ")));
}

void ScheduledSendsPage::showTarget()
{
    // The mode combo and SendMode are converted by plain casts in both directions, so kModes must
    // list the modes in SendMode's order.
    cmbMode->setCurrentIndex(int(base_.mode));
    switch (base_.mode) {
    case sending::SendMode::Number: teTarget->setText(base_.number); break;
    case sending::SendMode::Group: teTarget->setText(base_.groupName); break;
    case sending::SendMode::AllGroups: teTarget->clear(); break;
    case sending::SendMode::Range:
        teTarget->setText(QStringLiteral("%1-%2").arg(base_.rangeStart).arg(base_.rangeEnd));
        break;
    }
}

void ScheduledSendsPage::offerRequest(const sending::SendRequest& request)
{
    // Clearing the selection makes the offered request a new entry: Save needs a selected row,
    // while Add makes a new one.
    scheduleTable->clearSelection();
    base_ = request;
    // Options kept from a previously loaded entry do not belong to the offered request.
    otherArgs_.clear();
    rbOnce->setChecked(true);
    // Proposes one hour from now as the one-off time.
    teWhen->setText(solarText(now().addSecs(3600)));
    showTarget();
    cmbDayFilter->setCurrentIndex(!request.dateFilter.enabled ? 0
                                  : request.dateFilter.kind == sending::DateKind::Birthday ? 1
                                                                                            : 2);
    tmText->setPlainText(request.text);
    cbEnabled->setChecked(true);
    if (firstModem)
        tePort->setText(firstModem());
    teWhen->setFocus();
    teWhen->selectAll();
}

std::optional<Entry> ScheduledSendsPage::editedEntry(const Entry& base)
{
    Entry e = base;
    // The minute of now is both the limit for past one-off times and the since value given to
    // entries that are switched on.
    const QDateTime t = minuteOf(now());
    if (rbOnce->isChecked()) {
        const auto at = parseSolarDateTime(teWhen->text());
        if (!at)
            return varkul::ui::ShowMessage(kBadOnce, this), std::nullopt;
        // A past time is refused, except when saving an existing entry whose time is unchanged.
        // With now at 10:05, an entry at 09:00 left as it is can be saved, but changing it to
        // 09:30 is refused.
        if (*at < t && (base.id == 0 || *at != base.at))
            return varkul::ui::ShowMessage(kPassed, this), std::nullopt;
        e.repeat = Repeat::Once;
        e.at = *at;
    } else {
        const auto time = parseClock(teWhen->text());
        if (!time)
            return varkul::ui::ShowMessage(kBadDaily, this), std::nullopt;
        e.repeat = Repeat::Daily;
        e.time = *time;
    }
    // Starts from base_, so the error control and control settings loaded with the entry or the
    // offered request carry over unchanged.
    sending::SendRequest r = base_;
    r.mode = sending::SendMode(cmbMode->currentIndex());
    const QString target = teTarget->text().trimmed();
    if (r.mode != sending::SendMode::AllGroups && target.isEmpty())
        return varkul::ui::ShowMessage(kNoTarget, this), std::nullopt;
    if (r.mode == sending::SendMode::Number)
        r.number = target;
    else if (r.mode == sending::SendMode::Group)
        r.groupName = target;
    else if (r.mode == sending::SendMode::Range) {
        bool a = false, b = false;
        // Reads 100-200 as the range 100 to 200. A missing or non-numeric side is refused, and so
        // is an end below the start, such as 200-100.
        r.rangeStart = target.section(QLatin1Char('-'), 0, 0).trimmed().toLongLong(&a);
        r.rangeEnd = target.section(QLatin1Char('-'), 1, 1).trimmed().toLongLong(&b);
        if (!a || !b || r.rangeEnd < r.rangeStart)
            return varkul::ui::ShowMessage(kBadRange, this), std::nullopt;
    }
    // Text is required unless the stored entry reads a text file.
    if (tmText->toPlainText().trimmed().isEmpty() && base.textFile.isEmpty())
        return varkul::ui::ShowMessage(kNoText, this), std::nullopt;
    e.args = sendArgsOf(r, DayFilter(cmbDayFilter->currentIndex()));
    // Ports are separated by ';', the same separator selectionChanged uses to join them, so "COM1,
    // 115200; COM2, 9600" gives two --port options.
    for (const QString& port : tePort->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        e.args << QStringLiteral("--port") << port.trimmed();
    // Options that requestOf did not know are appended after the ones the form makes.
    e.args += otherArgs_;
    // Typed text replaces the entry's text and drops its text file; an empty box leaves both as
    // they were stored.
    if (!tmText->toPlainText().trimmed().isEmpty()) {
        e.text = tmText->toPlainText();
        e.textFile.clear();
    }
    // Switched on now (or its time changed): it starts afresh from now.
    if (cbEnabled->isChecked() && (!base.enabled || base.id == 0 || e.at != base.at || e.time != base.time ||
                                   e.repeat != base.repeat))
        e.since = t;
    e.enabled = cbEnabled->isChecked();
    return e;
}

void ScheduledSendsPage::btnAddClick()
{
    if (!attach())
        return varkul::ui::ShowMessage(kNoDatabase, this);
    // An empty Entry has id 0, which editedEntry treats as new: it gets no past-time exception,
    // and since is set to now.
    const auto e = editedEntry(Entry{});
    if (!e)
        return;
    const auto id = table_.add(*e);
    if (!id)
        return varkul::ui::ShowMessage(sending::writeErrorText(store_.folder(), table_.lastError()), this);
    reload();
    // reload selects the previous entry again; this loop then selects the new one instead, since
    // the table allows only one selected row.
    for (int row = 0; row < scheduleTable->rowCount(); ++row)
        if (scheduleTable->item(row, 0)->data(Qt::UserRole).toLongLong() == *id)
            scheduleTable->selectRow(row);
}

void ScheduledSendsPage::btnSaveClick()
{
    const auto id = selectedId();
    if (!id || !attach())
        return varkul::ui::ShowMessage(kNoEntry, this);
    // Edits start from the stored entry, so fields the form does not show, such as since and the
    // text file, are kept.
    const auto base = table_.entry(*id);
    if (!base)
        return varkul::ui::ShowMessage(table_.lastError(), this);
    const auto e = editedEntry(*base);
    if (!e)
        return;
    if (!table_.update(*e))
        return varkul::ui::ShowMessage(sending::writeErrorText(store_.folder(), table_.lastError()), this);
    reload();
}

void ScheduledSendsPage::btnRemoveClick()
{
    const auto id = selectedId();
    if (!id || !attach())
        return varkul::ui::ShowMessage(kNoEntry, this);
    if (!varkul::ui::AskOkCancel(kRemoveQuestion, this))
        return;
    // The table is rebuilt even when removing fails, so an entry that is already gone drops out of
    // it.
    if (!table_.remove(*id))
        varkul::ui::ShowMessage(table_.lastError(), this);
    reload();
}

void ScheduledSendsPage::btnSwitchClick()
{
    const auto id = selectedId();
    if (!id || !attach())
        return varkul::ui::ShowMessage(kNoEntry, this);
    const auto e = table_.entry(*id);
    // Switching on through setEnabled with now starts the entry afresh from now, so times missed
    // while it was off are not run.
    if (!e || !table_.setEnabled(*id, !e->enabled, now()))
        varkul::ui::ShowMessage(table_.lastError(), this);
    reload();
}

void ScheduledSendsPage::btnInstallClick()
{
    QString message;
    bool ok = false;
    // When set, the installTimer hook does the installation; otherwise varkul-cli is taken from
    // the folder of the running program.
    if (installTimer) {
        ok = installTimer(&message);
    } else {
        const QString cli = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/varkul-cli")).absoluteFilePath();
        ok = installUserUnits(cli, varkul::programFolder(), &message);
    }
    noteLabel->setText(ok ? QStringLiteral("ارسال های زمان بندی شده با برنامه بسته هم انجام می شوند (%1)").arg(kTimerUnit)
                          : QStringLiteral("زمان سنج سیستم نصب نشد ؛ تا برنامه باز است ارسال ها را خود برنامه انجام می دهد :\n") +
                                message);
}

void ScheduledSendsPage::runDueNow()
{
    // Skips the tick when an earlier tick is still running, when the sending hook reports a send
    // under way, or when the database cannot be attached.
    if (running_ || (sending && sending()) || !attach())
        return;
    running_ = true;
    // The date used for the run's filter and text is the date of the time runDue passes in. A
    // request that cannot be built, or an unset send hook, refuses the run, with the reason as its
    // note.
    const SendFn sendEntry = [this](const Entry& e, const QDateTime& t) {
        QString why;
        const auto request = runRequestOf(e, t.date(), &why);
        if (!request)
            return Outcome{Status::Refused, 0, 0, why};
        return send ? send(*request) : Outcome{Status::Refused, 0, 0, QString()};
    };
    QString error;
    QList<DueRun> done;
    const bool ok = runDue(table_, now(), sendEntry, kInterrupted, &done, &error);
    running_ = false;
    if (!ok)
        noteLabel->setText(error);
    // The table is rebuilt only when something ran or failed, so an idle tick leaves it as it is.
    if (!done.isEmpty() || !ok)
        reload();
}

}  // namespace varkul::schedule
