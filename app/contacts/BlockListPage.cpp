/*
 * Shows the blocked numbers in a grid and edits them: adding by hand, removing selected rows,
 * importing from a file and exporting to CSV. BlockListModel holds a copy of the rows that reload
 * fetches from BlockList with the filter text. Every change goes through BlockList or the import
 * functions and is then followed by reload, so the grid always shows stored data. The opt-out
 * settings are read from and written to the program folder; after a save they are reloaded so the
 * boxes show what was stored. Widgets are placed by absolute geometry inside contentRect.
 */
#include "BlockListPage.h"

#include "BlockListFile.h"
#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Store.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QTime>

#include <algorithm>

namespace contacts {

namespace {
const QString kAdded = QStringLiteral("شماره به فهرست مسدود افزوده شد");
const QString kAlready = QStringLiteral("این شماره از قبل در فهرست مسدود است");
const QString kNotNumber = QStringLiteral("شماره وارد شده صحیح نمی باشد");
const QString kChooseRows = QStringLiteral("ابتدا شماره های مورد نظر را در جدول انتخاب نمایید");
const QString kRemoveQuestion = QStringLiteral("آیا موافقید %1 شماره از فهرست مسدود حذف شود؟");
const QString kExported = QStringLiteral("%1 شماره در فایل ذخیره شد");
const QString kSettingsSaved = QStringLiteral("تنظیمات ثبت گردید");
const QString kNoConfirmText = QStringLiteral("متن پیام تایید را وارد نمایید");
}  // namespace

void BlockListModel::setRows(QList<varkul::BlockedNumber> rows)
{
    // A full reset makes views re-read every row and drops the current selection.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int BlockListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no item has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int BlockListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant BlockListModel::data(const QModelIndex& index, int role) const
{
    // A stale index past the rows yields an empty value rather than an out-of-range access.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const varkul::BlockedNumber& b = rows_.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return QString(QChar(0x2066) + b.num + QChar(0x2069));  // "+98…" reads left to right
        case 1: return b.added;
        case 2: return varkul::blocklist::howText(b.how);
        // simplified puts a multi-line reply on one grid line; the tooltip carries the full text.
        case 3: return b.matn.simplified();
        }
    }
    if (role == Qt::ToolTipRole && index.column() == 3 && !b.matn.isEmpty())
        return b.matn;
    return {};
}

QVariant BlockListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("شماره"), QStringLiteral("تاریخ افزودن"),
                                    QStringLiteral("نحوه افزودن"), QStringLiteral("متن پاسخ")};
    // value gives an empty string for a section past the four titles.
    return titles.value(section);
}

BlockListPage::BlockListPage(varkul::Store& store, const QString& folder, QWidget* parent)
    : Page(QStringLiteral("فهرست مسدود"), parent), store_(store), folder_(folder)
{
    setObjectName(QStringLiteral("BlockListPage"));
    const QRect area = contentRect();
    // Positions run right to left by subtracting from left + width; y moves down one row at a
    // time.
    const int left = area.left() + 8, width = area.width() - 16;
    int y = area.top() + 4;

    // The filter and the count (right to left: caption, box, count).
    auto* filterCaption = new QLabel(QStringLiteral("جستجو :"), this);
    filterCaption->setGeometry(left + width - 60, y, 60, 26);
    filterBox = new QLineEdit(this);
    filterBox->setObjectName(QStringLiteral("filterBox"));
    filterBox->setGeometry(left + width - 270, y, 205, 26);
    filterBox->setClearButtonEnabled(true);
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setGeometry(left, y, 220, 26);
    y += 32;

    model = new BlockListModel(this);
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(model);
    grid->setGeometry(left, y, width, 250);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 130);
    grid->setColumnWidth(1, 130);
    grid->setColumnWidth(2, 95);
    y += 256;

    // Adding by hand, removing, files.
    auto* numberCaption = new QLabel(QStringLiteral("شماره :"), this);
    numberCaption->setGeometry(left + width - 60, y, 60, 28);
    numberBox = new QLineEdit(this);
    numberBox->setObjectName(QStringLiteral("numberBox"));
    numberBox->setGeometry(left + width - 210, y, 145, 28);
    numberBox->setMaxLength(20);
    numberBox->setLayoutDirection(Qt::LeftToRight);
    addButton = new QPushButton(QStringLiteral("افزودن"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setGeometry(left + width - 290, y, 75, 28);
    removeButton = new QPushButton(QStringLiteral("حذف انتخاب شده ها"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setGeometry(left + width - 420, y, 125, 28);
    importButton = new QPushButton(QStringLiteral("ورود از فایل"), this);
    importButton->setObjectName(QStringLiteral("importButton"));
    importButton->setToolTip(QStringLiteral("شماره های یک فایل CSV یا اکسل به فهرست افزوده می شوند"));
    importButton->setGeometry(left + 100, y, 100, 28);
    exportButton = new QPushButton(QStringLiteral("ذخیره در فایل"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setToolTip(QStringLiteral("فهرست در یک فایل CSV ذخیره می شود"));
    exportButton->setGeometry(left, y, 95, 28);
    y += 36;

    // The settings of replies that ask for no more messages.
    auto* settings = new QGroupBox(QStringLiteral("پاسخ های لغو"), this);
    settings->setObjectName(QStringLiteral("optOutSettings"));
    // The settings group fills whatever height remains down to 4 pixels above the area's bottom.
    settings->setGeometry(left, y, width, area.bottom() - y - 4);
    const int gw = settings->width();
    auto* wordsCaption = new QLabel(QStringLiteral("کلمات لغو :"), settings);
    wordsCaption->setGeometry(gw - 100, 24, 90, 26);
    wordsBox = new QLineEdit(settings);
    wordsBox->setObjectName(QStringLiteral("wordsBox"));
    wordsBox->setGeometry(gw - 390, 24, 285, 26);
    wordsBox->setToolTip(QStringLiteral("پیامی که فقط یکی از این کلمات باشد فرستنده اش را مسدود می کند ؛ "
                                        "کلمات را با فاصله یا ویرگول جدا کنید ؛ خالی : غیر فعال"));
    saveSettingsButton = new QPushButton(QStringLiteral("ثبت تنظیمات"), settings);
    saveSettingsButton->setObjectName(QStringLiteral("saveSettingsButton"));
    saveSettingsButton->setGeometry(10, 24, 110, 28);
    confirmBox = new QCheckBox(QStringLiteral("ارسال پیام تایید به شماره مسدود شده :"), settings);
    confirmBox->setObjectName(QStringLiteral("confirmBox"));
    confirmBox->setGeometry(gw - 250, 58, 240, 26);
    confirmTextBox = new QLineEdit(settings);
    confirmTextBox->setObjectName(QStringLiteral("confirmTextBox"));
    confirmTextBox->setGeometry(10, 88, gw - 20, 26);

    // Every keystroke in the filter runs reload, and with it a fresh query.
    connect(filterBox, &QLineEdit::textChanged, this, &BlockListPage::reload);
    connect(addButton, &QPushButton::clicked, this, &BlockListPage::addClick);
    connect(numberBox, &QLineEdit::returnPressed, this, &BlockListPage::addClick);
    connect(removeButton, &QPushButton::clicked, this, &BlockListPage::removeClick);
    connect(importButton, &QPushButton::clicked, this, &BlockListPage::importClick);
    connect(exportButton, &QPushButton::clicked, this, &BlockListPage::exportClick);
    connect(saveSettingsButton, &QPushButton::clicked, this, &BlockListPage::saveSettingsClick);
    connect(confirmBox, &QCheckBox::toggled, confirmTextBox, &QWidget::setEnabled);
    // Only the settings are read at construction; rows are first loaded when the page is shown.
    loadSettings();
}

QString BlockListPage::now() const
{
    if (stamp)
        return stamp();
    // Without a stamp override this is today's Solar Hijri date plus hours and minutes, e.g.
    // "1403/01/05 14:30".
    return varkul::tarikh().slashed() + u' ' + QTime::currentTime().toString(QStringLiteral("hh:mm"));
}

void BlockListPage::loadSettings()
{
    const varkul::blocklist::Settings s = varkul::blocklist::settings(folder_);
    // Words are joined with spaces; saving splits them again with splitWords.
    wordsBox->setText(s.words.join(u' '));
    confirmBox->setChecked(s.confirm);
    confirmTextBox->setText(s.confirmText);
    confirmTextBox->setEnabled(s.confirm);
}

void BlockListPage::showEvent(QShowEvent* e)
{
    Page::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore after minimising. Only
    // shows the program asks for reload, so unsaved edits in the settings boxes survive a restore.
    if (!e->spontaneous()) {
        loadSettings();
        reload();
    }
}

void BlockListPage::reload()
{
    // With the groups database closed the grid empties silently, with no error box.
    if (!store_.groupsOpen()) {
        model->setRows({});
        countLabel->clear();
        return;
    }
    varkul::BlockList list(store_);
    const auto rows = list.rows(filterBox->text());
    const auto total = list.count();
    // If either query fails, the error is shown and the grid and count keep their previous
    // contents.
    if (!rows || !total) {
        varkul::ui::ShowErrorBox(list.lastError(), this);
        return;
    }
    model->setRows(*rows);
    // Without a filter the label reads "تعداد : 12". With one it shows matches out of the total,
    // e.g. "تعداد : 3 از 12".
    countLabel->setText(filterBox->text().trimmed().isEmpty()
                            ? QStringLiteral("تعداد : %1").arg(*total)
                            : QStringLiteral("تعداد : %1 از %2").arg(rows->size()).arg(*total));
}

void BlockListPage::addClick()
{
    // The form is checked before any database work; add can still answer NotANumber, which gets
    // the same message.
    if (!varkul::blocklist::listForm(numberBox->text())) {
        varkul::ui::ShowMessage(kNotNumber, this);
        return;
    }
    varkul::BlockList list(store_);
    switch (list.add(numberBox->text(), varkul::blocklist::kByHand, now())) {
    case varkul::BlockList::Added::Added:
        // The box is cleared only on a real addition, and the reload comes before the message so
        // the new row is already in the grid.
        numberBox->clear();
        reload();
        varkul::ui::ShowMessage(kAdded, this);
        break;
    case varkul::BlockList::Added::Already: varkul::ui::ShowMessage(kAlready, this); break;
    case varkul::BlockList::Added::NotANumber: varkul::ui::ShowMessage(kNotNumber, this); break;
    case varkul::BlockList::Added::Failed: varkul::ui::ShowErrorBox(list.lastError(), this); break;
    }
}

void BlockListPage::removeClick()
{
    const QModelIndexList chosen = grid->selectionModel()->selectedRows();
    if (chosen.isEmpty()) {
        varkul::ui::ShowMessage(kChooseRows, this);
        return;
    }
    if (!varkul::ui::AskOkCancel(kRemoveQuestion.arg(chosen.size()), this))
        return;
    // Numbers are copied out first. The loop stops at the first failed removal, and earlier
    // removals stay done. reload runs either way, so the grid shows what actually remains.
    QStringList numbers;
    for (const QModelIndex& i : chosen)
        numbers << model->rowAt(i.row()).num;
    varkul::BlockList list(store_);
    for (const QString& n : std::as_const(numbers))
        if (!list.remove(n)) {
            varkul::ui::ShowErrorBox(list.lastError(), this);
            break;
        }
    reload();
}

void BlockListPage::importClick()
{
    const QString path = askImportPath ? askImportPath()
                                       : QFileDialog::getOpenFileName(
                                             this, QString(), QString(),
                                             QStringLiteral("CSV, Excel (*.csv *.txt *.tsv *.xlsx *.xls *.ods);;* (*)"));
    // The working directory is put back to the program folder whatever the dialog did, also when
    // it was cancelled.
    QDir::setCurrent(varkul::withSeparator(folder_));
    if (path.isEmpty())
        return;
    const import::BlockImport r = import::importBlockList(store_, path, now());
    // A failed import is shown as a plain message and the list is not reloaded.
    if (!r.ok) {
        varkul::ui::ShowMessage(r.error, this);
        return;
    }
    reload();
    // The message's placeholders take, in order, the numbers added, those already listed and the
    // entries that were not numbers.
    varkul::ui::ShowMessage(import::msg::BlockImported.arg(r.counts.added).arg(r.counts.already).arg(r.counts.notNumbers),
                            this);
}

void BlockListPage::exportClick()
{
    const QString path = askExportPath ? askExportPath()
                                       : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                      QStringLiteral("CSV (*.csv)"));
    QDir::setCurrent(varkul::withSeparator(folder_));
    if (path.isEmpty())
        return;
    QString error;
    // n is empty on failure, with the reason written to error.
    const auto n = import::exportBlockList(store_, path, &error);
    if (!n) {
        varkul::ui::ShowErrorBox(error, this);
        return;
    }
    varkul::ui::ShowMessage(kExported.arg(*n), this);
}

void BlockListPage::saveSettingsClick()
{
    varkul::blocklist::Settings s;
    s.words = varkul::blocklist::splitWords(wordsBox->text());
    s.confirm = confirmBox->isChecked();
    s.confirmText = confirmTextBox->text().trimmed();
    // Confirmation switched on with an empty text is refused. With confirmation off, an empty text
    // is replaced by the default, so the file always holds a text.
    if (s.confirm && s.confirmText.isEmpty()) {
        varkul::ui::ShowMessage(kNoConfirmText, this);
        return;
    }
    if (s.confirmText.isEmpty())
        s.confirmText = varkul::blocklist::kDefaultConfirmText;
    QString error;
    if (!varkul::blocklist::saveSettings(folder_, s, &error)) {
        varkul::ui::ShowErrorBox(error, this);
        return;
    }
    // Reading the file back shows the words as splitWords stored them, not as typed.
    loadSettings();
    varkul::ui::ShowMessage(kSettingsSaved, this);
}

}  // namespace contacts
