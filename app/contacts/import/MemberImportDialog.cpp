/*
 * Lets the user pick a members file, preview its first rows with one field chooser per column, and
 * import it into the group given at construction. loadFile() reads the file into table_ and calls
 * fillPreview(), which sets each chooser and the header checkbox from guessColumns().
 * btnImportClick() reads the choosers, runs importTable() with a progress callback that pumps
 * events so Cancel can set cancel_, then shows the count and the rejects. result_ keeps the last
 * import's rejects for btnSaveRejectsClick(), and Close accepts the dialog only when
 * importedCount() is above zero.
 */
#include "MemberImportDialog.h"

#include "ui/Boxes.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace contacts {

namespace {

using import::Field;
// Only this many table rows reach the preview grid; the import itself reads every row of table_.
constexpr int PreviewRows = 20;
// Order of the items in each column chooser; every item also carries int(Field) as data, so
// findData() and currentData() map back to a field whatever this order is.
const Field AllFields[] = {Field::Skip, Field::Name, Field::Family, Field::Number, Field::Birthday, Field::Contract};

// Preview and reject cells get only Qt::ItemIsEnabled, so they can be neither edited nor selected.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// The text in a first-strong isolate: a number with blanks ("0912 555 66 77") keeps
// its order in a right-to-left cell.
QString isolated(const QString& text)
{
    // U+2068 opens a first-strong isolate and U+2069 closes it.
    return QChar(0x2068) + text + QChar(0x2069);
}

}  // namespace

// btnImport starts disabled and only fillPreview() enables it, so nothing can be imported before a
// file has been read.
MemberImportDialog::MemberImportDialog(varkul::Store& store, const varkul::Group& group, QWidget* parent)
    : QDialog(parent), store_(store), group_(group)
{
    setObjectName(QStringLiteral("MemberImportDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("ورود اعضا از فایل به گروه «%1»").arg(group.gname));
    resize(760, 560);

    auto* outer = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    btnChooseFile = new QPushButton(QStringLiteral("انتخاب فایل ..."), this);
    btnChooseFile->setObjectName(QStringLiteral("btnChooseFile"));
    fileLabel = new QLabel(QStringLiteral("فایل CSV ، اکسل (xlsx ، xls) ، ods یا vCard را انتخاب نمایید"), this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    fileRow->addWidget(btnChooseFile);
    fileRow->addWidget(fileLabel, 1);
    outer->addLayout(fileRow);

    chkHeaderRow = new QCheckBox(QStringLiteral("ردیف اول عنوان ستون هاست و وارد نمی شود"), this);
    chkHeaderRow->setObjectName(QStringLiteral("chkHeaderRow"));
    outer->addWidget(chkHeaderRow);

    gridPreview = new QTableWidget(this);
    gridPreview->setObjectName(QStringLiteral("gridPreview"));
    gridPreview->verticalHeader()->setDefaultSectionSize(26);
    gridPreview->horizontalHeader()->setMinimumSectionSize(120);
    outer->addWidget(gridPreview, 3);

    auto* importRow = new QHBoxLayout;
    btnImport = new QPushButton(QStringLiteral("ورود اعضا"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setEnabled(false);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setVisible(false);
    btnCancel = new QPushButton(QStringLiteral("انصراف"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setVisible(false);
    importRow->addWidget(btnImport);
    importRow->addWidget(progressBar, 1);
    importRow->addWidget(btnCancel);
    importRow->addStretch();
    outer->addLayout(importRow);

    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setWordWrap(true);
    outer->addWidget(lblResult);
    gridRejects = new QTableWidget(0, 2, this);
    gridRejects->setObjectName(QStringLiteral("gridRejects"));
    gridRejects->setHorizontalHeaderLabels({QStringLiteral("ردیف"), QStringLiteral("دلیل")});
    gridRejects->horizontalHeader()->setStretchLastSection(true);
    gridRejects->verticalHeader()->setVisible(false);
    gridRejects->setVisible(false);
    outer->addWidget(gridRejects, 2);

    auto* bottom = new QHBoxLayout;
    btnSaveRejects = new QPushButton(QStringLiteral("ذخیره ردیف های رد شده (CSV)"), this);
    btnSaveRejects->setObjectName(QStringLiteral("btnSaveRejects"));
    btnSaveRejects->setVisible(false);
    btnClose = new QPushButton(QStringLiteral("بستن"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnSaveRejects);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    outer->addLayout(bottom);

    connect(btnChooseFile, &QPushButton::clicked, this, &MemberImportDialog::btnChooseFileClick);
    connect(btnImport, &QPushButton::clicked, this, &MemberImportDialog::btnImportClick);
    connect(btnCancel, &QPushButton::clicked, this, &MemberImportDialog::btnCancelClick);
    connect(btnSaveRejects, &QPushButton::clicked, this, &MemberImportDialog::btnSaveRejectsClick);
    // Accepted tells the caller that members were added to the group; closing after a failed,
    // cancelled or empty import gives Rejected.
    connect(btnClose, &QPushButton::clicked, this, [this] { done(importedCount() > 0 ? Accepted : Rejected); });
    // Grid row 1 is the table's first row, because row 0 holds the choosers.
    connect(chkHeaderRow, &QCheckBox::toggled, this, [this] {
        // The header row is shown greyed when it is not imported.
        for (int c = 0; c < gridPreview->columnCount(); ++c)
            if (QTableWidgetItem* i = gridPreview->item(1, c))
                i->setForeground(chkHeaderRow->isChecked() ? palette().color(QPalette::Disabled, QPalette::Text)
                                                           : palette().color(QPalette::Text));
    });
}

void MemberImportDialog::btnChooseFileClick()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("انتخاب فایل اعضا"), QString(),
        QStringLiteral("فایل های اعضا (*.csv *.tsv *.txt *.xlsx *.xls *.ods *.vcf);;همه فایل ها (*)"));
    // An empty path means the file dialog was cancelled; the current table is kept.
    if (!path.isEmpty())
        loadFile(path);
}

bool MemberImportDialog::loadFile(const QString& path)
{
    // Clearing result_ and the reject widgets here keeps the rejects of an earlier file from being
    // saved or shown with this one.
    table_ = import::readFile(path);
    result_ = {};
    lblResult->clear();
    gridRejects->setVisible(false);
    btnSaveRejects->setVisible(false);
    fileLabel->setText(QFileInfo(path).fileName());
    // The preview is rebuilt even when reading failed: the table then has no rows, so the grid
    // empties and btnImport stays disabled.
    fillPreview();
    if (!table_.error.isEmpty()) {
        varkul::ui::ShowMessage(table_.error, this);
        return false;
    }
    return true;
}

void MemberImportDialog::fillPreview()
{
    const import::ColumnGuess guess = import::guessColumns(table_);
    // A vCard table names its fields itself, so its width comes from them rather than from the
    // longest row.
    const int cols = table_.fields ? int(table_.fields->size()) : table_.columnCount();
    const int rows = int(std::min<qsizetype>(table_.rows.size(), PreviewRows));
    gridPreview->clear();
    gridPreview->setColumnCount(cols);
    // One extra row on top holds the column choosers.
    gridPreview->setRowCount(rows + 1);
    QStringList numbers;
    for (int c = 0; c < cols; ++c)
        numbers << QString::number(c + 1);
    gridPreview->setHorizontalHeaderLabels(numbers);
    QStringList rowNumbers{QStringLiteral("ستون")};
    for (int r = 0; r < rows; ++r)
        rowNumbers << QString::number(table_.rowNumbers.value(r, r + 1));
    gridPreview->setVerticalHeaderLabels(rowNumbers);
    for (int c = 0; c < cols; ++c) {
        auto* chooser = new QComboBox(gridPreview);
        chooser->setObjectName(QStringLiteral("chooser%1").arg(c));
        for (Field f : AllFields)
            chooser->addItem(import::fieldCaption(f), int(f));
        // A column the guess does not cover starts as Skip.
        chooser->setCurrentIndex(chooser->findData(int(guess.fields.value(c, Field::Skip))));
        gridPreview->setCellWidget(0, c, chooser);
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            gridPreview->setItem(r + 1, c, cell(isolated(table_.rows.at(r).value(c).left(200))));
    gridPreview->resizeColumnsToContents();
    chkHeaderRow->setChecked(guess.headerRow);
    // vCard cards have no header row, so the checkbox is disabled for them, and btnImportClick()
    // also passes false for such tables.
    chkHeaderRow->setEnabled(!table_.fields);
    // An empty file or one that failed to read cannot be imported.
    btnImport->setEnabled(table_.error.isEmpty() && rows > 0);
}

QList<Field> MemberImportDialog::chosenFields() const
{
    QList<Field> out;
    for (int c = 0; c < gridPreview->columnCount(); ++c) {
        const auto* chooser = qobject_cast<QComboBox*>(gridPreview->cellWidget(0, c));
        // A column without a chooser counts as Skip.
        out.append(chooser ? Field(chooser->currentData().toInt()) : Field::Skip);
    }
    return out;
}

// The progress callback runs processEvents(), so clicks still arrive during an import; everything
// but Cancel is disabled so the file, table and grid stay as they are until importTable() returns.
void MemberImportDialog::setBusy(bool busy)
{
    btnImport->setEnabled(!busy);
    btnChooseFile->setEnabled(!busy);
    btnClose->setEnabled(!busy);
    gridPreview->setEnabled(!busy);
    progressBar->setVisible(busy);
    btnCancel->setVisible(busy);
}

void MemberImportDialog::btnImportClick()
{
    const QList<Field> fields = chosenFields();
    // Every row needs a number, so the import is refused before it starts when no column, or more
    // than one column, is marked as the number.
    if (!fields.contains(Field::Number)) {
        varkul::ui::ShowMessage(import::msg::NoNumberColumn, this);
        return;
    }
    if (std::count(fields.begin(), fields.end(), Field::Number) > 1) {
        varkul::ui::ShowMessage(QStringLiteral("ستون شماره همراه را فقط برای یک ستون انتخاب نمایید"), this);
        return;
    }
    // Cleared before each run so a Cancel from an earlier import does not stop this one.
    cancel_ = false;
    setBusy(true);
    progressBar->setValue(0);
    // The header row is skipped only for tables without their own fields, whatever the checkbox
    // says.
    result_ = import::importTable(store_, group_, table_, fields, chkHeaderRow->isChecked() && !table_.fields,
                                  [this](qint64 done, qint64 total) {
                                      // The maximum is kept at least 1, so a total of 0 does not
                                      // leave the bar at 0 to 0.
                                      progressBar->setMaximum(int(std::max<qint64>(total, 1)));
                                      progressBar->setValue(int(done));
                                      QApplication::processEvents();
                                      // Returning false asks importTable() to cancel, which leaves
                                      // the group unchanged.
                                      return !cancel_;
                                  });
    setBusy(false);
    using R = import::ImportResult;
    if (result_.outcome == R::Imported)
        lblResult->setText(QStringLiteral("%1 عضو به گروه «%2» اضافه شد ؛ %3 ردیف وارد نشد")
                               .arg(result_.imported)
                               .arg(group_.gname)
                               .arg(result_.rejects.size()));
    else
        lblResult->setText(result_.error);
    // The grid lists only each reject's row and reason; the rejected cells appear only in the
    // saved CSV.
    gridRejects->setRowCount(int(result_.rejects.size()));
    for (int i = 0; i < result_.rejects.size(); ++i) {
        gridRejects->setItem(i, 0, cell(QString::number(result_.rejects[i].row)));
        gridRejects->setItem(i, 1, cell(result_.rejects[i].reason));
    }
    gridRejects->resizeColumnToContents(0);
    gridRejects->setVisible(!result_.rejects.isEmpty());
    btnSaveRejects->setVisible(!result_.rejects.isEmpty());
    // A file goes in once: a second import would only give duplicates.
    btnImport->setEnabled(result_.outcome != R::Imported);
}

void MemberImportDialog::btnCancelClick()
{
    // Only sets the flag; the import stops at its next progress call.
    cancel_ = true;
}

void MemberImportDialog::btnSaveRejectsClick()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("ذخیره ردیف های رد شده"),
                                                      QStringLiteral("rejects.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        saveRejectsTo(path);
}

// Shows the error itself and returns false when the CSV could not be written.
bool MemberImportDialog::saveRejectsTo(const QString& path)
{
    QString error;
    if (!import::saveRejects(path, result_.rejects, &error)) {
        varkul::ui::ShowErrorBox(error, this);
        return false;
    }
    return true;
}

}  // namespace contacts
