/*
 * Shows one send's recipients in a grid without loading them all at once. open reads only the id
 * list and the counts. page fetches rows in blocks of PageSize ids by asking the store for the id
 * range between the block's first and last id, and keeps at most MaxCachedPages blocks, dropping
 * the least recently used first. rowAt maps a grid row to its block and finds the row there by id,
 * and data formats that row per column. exportCsv and makeUndeliveredGroup walk the ids the same
 * way, in chunks of 2000, to build a CSV text or the members of a new group.
 */
#include "RecipientModel.h"

#include "DisplayText.h"
#include "SolarHijri.h"
#include "TextFile.h"

namespace varkul::mailboxes {

namespace {
// The six column titles: their count sets columnCount, and their order must match the column cases
// in data.
const QStringList kTitles = {QStringLiteral("شماره"),      QStringLiteral("نام"),        QStringLiteral("وضعیت"),
                             QStringLiteral("زمان ارسال"), QStringLiteral("زمان تحویل"), QStringLiteral("ارسال کننده")};

// A field is quoted only when it holds a comma, a quote or a newline, and inner quotes are
// doubled, so a"b,c becomes "a""b,c".
QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
}  // namespace

QString recipientStateText(const QString& state)
{
    using namespace recipients;
    if (state == kFailed) return QStringLiteral("ارسال نشد");
    if (state == kSent) return QStringLiteral("ارسال شد");
    if (state == kPending) return QStringLiteral("در انتظار");
    if (state == kDelivered) return QStringLiteral("تحویل شد");
    if (state == kUndelivered) return QStringLiteral("تحویل نشد");
    if (state == kExpired) return QStringLiteral("منقضی شد");
    if (state == kBlocked) return QStringLiteral("مسدود");
    if (state == kAccepted) return QStringLiteral("پذیرفته شد");
    if (state == kUnknown) return QStringLiteral("نامعلوم");
    // A state not listed here is shown as it is stored.
    return state;
}

RecipientModel::RecipientModel(Store& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

// Both reads must succeed before anything changes. On failure the earlier ids, counts, send and
// state stay shown, and only error_ is set. The reset empties the page cache because the cached
// rows belong to the old id list.
bool RecipientModel::open(qint64 send, const QString& state)
{
    RecipientTable& table = store_.recipients();
    const auto ids = table.recipientIds(send, state);
    const auto counts = table.counts(send);
    if (!ids || !counts) {
        error_ = table.lastError();
        return false;
    }
    beginResetModel();
    send_ = send;
    state_ = state;
    ids_ = *ids;
    counts_ = *counts;
    cache_.clear();
    recent_.clear();
    endResetModel();
    return true;
}

const QList<RecipientRow>* RecipientModel::page(int number) const
{
    auto it = cache_.constFind(number);
    if (it == cache_.constEnd()) {
        // Example: with 300 ids and PageSize 128, page 2 covers indexes 256 to 299; page 3 gets
        // first 384 and last 299, so it returns null.
        const int first = number * PageSize;
        const int last = std::min<int>(int(ids_.size()), first + PageSize) - 1;
        if (first > last)
            return nullptr;
        // Rows are fetched by id range and not by position, so the list can be shorter than the
        // block if rows were removed since open.
        const auto rows = store_.recipients().rows(send_, ids_.at(first), ids_.at(last), state_);
        if (!rows)
            return nullptr;
        // Evicting while the cache already holds MaxCachedPages leaves room for exactly one more,
        // so the cache never holds more than MaxCachedPages pages.
        while (cache_.size() >= MaxCachedPages && !recent_.isEmpty())
            cache_.remove(recent_.takeFirst());
        it = cache_.insert(number, *rows);
    }
    // Moves the page to the back of recent_, which is the most recently used end; eviction takes
    // from the front.
    recent_.removeOne(number);
    recent_.append(number);
    // The pointer points into cache_, so the caller should use it before the next call to page,
    // which may evict or insert.
    return &it.value();
}

RecipientRow RecipientModel::rowAt(int row) const
{
    if (row < 0 || row >= ids_.size())
        return {};
    const QList<RecipientRow>* p = page(row / PageSize);
    const int i = row % PageSize;
    // The page holds the rows of its id range; one deleted meanwhile is skipped.
    if (!p)
        return {};
    // Fast path: the row is at its own position in the block. If an earlier row in the range is
    // gone, positions shift, and the loop below finds the row by id instead.
    if (i < p->size() && p->at(i).id == ids_.at(row))
        return p->at(i);
    for (const RecipientRow& r : *p)
        if (r.id == ids_.at(row))
            return r;
    // A default row is returned when the id is no longer in the block.
    return {};
}

int RecipientModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(ids_.size());
}

int RecipientModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kTitles.size());
}

QVariant RecipientModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const RecipientRow r = rowAt(index.row());
    switch (index.column()) {
    // Numbers and times read left to right; times in the window's calendar.
    case 0: return leftToRight(r.number);
    case 1: return r.fullName();
    case 2: return recipientStateText(r.state);
    case 3: return leftToRight(solarStamp(r.sentTime));
    case 4: return leftToRight(solarStamp(r.deliveredTime));
    case 5: return r.sender;
    }
    return {};
}

QVariant RecipientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return kTitles.value(section);
    // The vertical header numbers the rows from 1.
    return section + 1;
}

bool RecipientModel::exportCsv(const QString& path, QString* error) const
{
    // The header and every row end in CRLF.
    QString text = QStringLiteral("number,name,state,sender,parts,sent,delivered,reason\r\n");
    RecipientTable& table = store_.recipients();
    // Reads in chunks of 2000 ids. Example: 4500 ids make three range queries, for indexes 0–1999,
    // 2000–3999 and 4000–4499. The state, parts and times are written without csvField.
    for (qsizetype i = 0; i < ids_.size(); i += 2000) {
        const auto rows = table.rows(send_, ids_.at(i), ids_.at(std::min(ids_.size(), i + 2000) - 1), state_);
        if (!rows) {
            *error = table.lastError();
            return false;
        }
        for (const RecipientRow& r : *rows)
            text += QStringList{csvField(r.number), csvField(r.fullName()), r.state, csvField(r.sender),
                                QString::number(r.parts), r.sentTime, r.deliveredTime, csvField(r.reason)}
                        .join(QLatin1Char(','))
                    + QLatin1String("\r\n");
    }
    // True only when TextFile reports Ok; error is filled by the write on failure.
    return TextFile::write(path, text, error) == TextFile::Status::Ok;
}

std::optional<QString> makeUndeliveredGroup(Store& store, qint64 send, QString* error)
{
    // Cleared first, so that nullopt with an empty error tells the caller there was nobody to add,
    // and not that something failed.
    error->clear();
    RecipientTable& table = store.recipients();
    QList<MemberRecord> members;
    // Each state's ids and rows are read separately, with the same chunks of 2000 as the export.
    for (const QString& state : {recipients::kFailed, recipients::kUndelivered, recipients::kExpired}) {
        const auto ids = table.recipientIds(send, state);
        if (!ids) {
            *error = table.lastError();
            return std::nullopt;
        }
        for (qsizetype i = 0; i < ids->size(); i += 2000) {
            const auto rows = table.rows(send, ids->at(i), ids->at(std::min(ids->size(), i + 2000) - 1), state);
            if (!rows) {
                *error = table.lastError();
                return std::nullopt;
            }
            for (const RecipientRow& r : *rows) {
                // Name and family in their own columns, as in the group the send went to.
                MemberRecord m;
                // Empty name and family cells are left unset rather than set to empty strings.
                if (!r.name.isEmpty())
                    m.cells[0] = r.name;
                if (!r.family.isEmpty())
                    m.cells[1] = r.family;
                m.cells[2] = r.number;
                members << m;
            }
        }
    }
    // Nobody failed: nullopt with the error still empty.
    if (members.isEmpty())
        return std::nullopt;
    const QString base = QStringLiteral("تحویل نشده های ارسال %1").arg(send);
    // Tries the base name first, then "base (2)" up to "base (99)". Only Duplicate moves on to the
    // next name; any other failure stops with the store's error.
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        Group made;
        // The callback appends the members to the group just created and reports whether the
        // append gave Appended.
        const auto result = store.createGroup(name, &made, [&](const Group& g) {
            return store.appendMembers(g.gcode, members) == Store::AppendResult::Appended;
        });
        if (result == Store::CreateGroupResult::Created)
            return name;
        if (result != Store::CreateGroupResult::Duplicate) {
            *error = store.lastError();
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free group name");
    return std::nullopt;
}

}  // namespace varkul::mailboxes
