/*
 * Shows one send's recipients in a grid over a RecipientModel, with a counts line and a state
 * filter on top and export, resend and close buttons below. Changing the filter reopens the model
 * for that state and rewrites the counts. Export writes the filtered rows to a path from
 * askCsvPath or a file dialog. Resend builds a group of those not delivered and hands its name to
 * resendToGroup after accepting the dialog.
 */
#include "SendDetailsDialog.h"

#include "ui/Boxes.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace varkul::mailboxes {

namespace {
const QString kNobodyToResend = QStringLiteral("همه گیرندگان این ارسال پیام را دریافت کرده اند یا هنوز در انتظارند");
const QString kExported = QStringLiteral("فهرست گیرندگان ذخیره شد");
}  // namespace

QString SendDetailsDialog::countsText(const RecipientCounts& c)
{
    // Example: total 100, failed 5 and blocked 2 give 93 sent. The not-delivered figure joins
    // undelivered and expired, and the pending figure joins sent with pending.
    const QString text =
        QStringLiteral("ارسال شده : %1    تحویل شده : %2    تحویل نشده : %3    در انتظار : %4    ارسال نشده : %5")
            .arg(c.total - c.failed - c.blocked)
            .arg(c.delivered)
            .arg(c.undelivered + c.expired)
            .arg(c.sent + c.pending)
            .arg(c.failed);
    // The blocked count is added only when it is above zero.
    return c.blocked > 0 ? text + QStringLiteral("    مسدود : %1").arg(c.blocked) : text;
}

SendDetailsDialog::SendDetailsDialog(Store& store, qint64 send, QWidget* parent)
    : QDialog(parent), store_(store), send_(send)
{
    setObjectName(QStringLiteral("SendDetailsDialog"));
    setWindowTitle(QStringLiteral("گیرندگان پیام"));
    setLayoutDirection(Qt::RightToLeft);
    resize(720, 480);
    model = new RecipientModel(store, this);
    countsLabel = new QLabel(this);
    stateFilter = new QComboBox(this);
    // The first item carries an empty state, which open takes as all states.
    stateFilter->addItem(QStringLiteral("همه"), QString());
    for (const QString& s : {recipients::kSent, recipients::kPending, recipients::kDelivered, recipients::kUndelivered,
                             recipients::kExpired, recipients::kAccepted, recipients::kUnknown, recipients::kFailed,
                             recipients::kBlocked})
        stateFilter->addItem(recipientStateText(s), s);
    grid = new QTableView(this);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are one text line plus 6 pixels high and fixed.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Numbers and times are shown whole.
    const QFontMetrics metrics = grid->fontMetrics();
    // Sizes a column to the wider of a sample text and its title, plus 24 pixels of padding.
    const auto fit = [&](int column, const QString& widest) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        const int text = std::max(metrics.horizontalAdvance(widest),
                                  grid->horizontalHeader()->fontMetrics().horizontalAdvance(title));
        grid->horizontalHeader()->resizeSection(column, text + 24);
    };
    // The samples stand for the widest expected number and timestamp.
    fit(0, QStringLiteral("+989121234567"));
    fit(3, QStringLiteral("1405/09/25 10:15:00"));
    fit(4, QStringLiteral("1405/09/25 10:15:00"));
    exportButton = new QPushButton(QStringLiteral("ذخیره در فایل CSV"), this);
    resendButton = new QPushButton(QStringLiteral("ارسال مجدد به تحویل نشده ها"), this);
    auto* close = new QPushButton(QStringLiteral("بستن"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(countsLabel, 1);
    top->addWidget(new QLabel(QStringLiteral("وضعیت :"), this));
    top->addWidget(stateFilter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportButton);
    buttons->addWidget(resendButton);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);

    connect(stateFilter, &QComboBox::currentIndexChanged, this, &SendDetailsDialog::filterChanged);
    connect(exportButton, &QPushButton::clicked, this, &SendDetailsDialog::exportClick);
    connect(resendButton, &QPushButton::clicked, this, &SendDetailsDialog::resendClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Called once by hand, so that the grid opens on all states before the filter is ever touched.
    filterChanged();
}

void SendDetailsDialog::filterChanged()
{
    // On failure the model keeps its earlier rows, and the counts line keeps its earlier text.
    if (!model->open(send_, stateFilter->currentData().toString())) {
        varkul::ui::ShowErrorBox(model->errorText(), this);
        return;
    }
    countsLabel->setText(countsText(model->counts()));
}

void SendDetailsDialog::exportClick()
{
    // askCsvPath lets a caller stand in for the file dialog. An empty path means cancelled, and
    // nothing is written.
    const QString path = askCsvPath ? askCsvPath()
                                    : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                                   QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!model->exportCsv(path, &error)) {
        varkul::ui::ShowErrorBox(error, this);
        return;
    }
    varkul::ui::ShowMessage(kExported, this);
}

void SendDetailsDialog::resendClick()
{
    QString error;
    const std::optional<QString> group = makeUndeliveredGroup(store_, send_, &error);
    if (!group) {
        // An empty error means nobody needed a resend, so it gets a plain message and not an error
        // box.
        if (error.isEmpty())
            varkul::ui::ShowMessage(kNobodyToResend, this);
        else
            varkul::ui::ShowErrorBox(error, this);
        return;
    }
    // The dialog is accepted, which hides it, before resendToGroup gets the new group's name.
    accept();
    if (resendToGroup)
        resendToGroup(*group);
}

}  // namespace varkul::mailboxes
