#pragma once
// The recipients of one send for the details view: opening reads their ids
// (8 bytes a row) and the counts; the rows are read a page at a time when the
// grid draws them, and only a few pages stay cached, so memory stays the same
// however far the grid is scrolled (like the mailbox grids). Also the CSV
// export and the group of those not delivered, without widgets.

#include "Store.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace varkul::mailboxes {

// The state as the details view shows it.
QString recipientStateText(const QString& state);

class RecipientModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecipientModel(Store& store, QObject* parent = nullptr);

    // The recipients of send, of one state only when state is not empty. False
    // with errorText() when they cannot be read.
    bool open(qint64 send, const QString& state = {});
    qint64 send() const { return send_; }
    QString state() const { return state_; }
    const RecipientCounts& counts() const { return counts_; }
    RecipientRow rowAt(int row) const;
    QString errorText() const { return error_; }
    int cachedPages() const { return int(cache_.size()); }

    // Writes the shown recipients to a CSV file (UTF-8 with a byte-order mark):
    // number, name, state, sender, parts, sent, delivered, reason.
    bool exportCsv(const QString& path, QString* error) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static constexpr int PageSize = 128;
    static constexpr int MaxCachedPages = 8;

private:
    const QList<RecipientRow>* page(int number) const;

    Store& store_;
    qint64 send_ = 0;
    QString state_;
    QList<qint64> ids_;
    RecipientCounts counts_;
    QString error_;
    mutable QHash<int, QList<RecipientRow>> cache_;
    mutable QList<int> recent_;
};

// A new group holding the recipients of send that did not get the message
// (failed, undelivered, expired), named after the send; its name, or nullopt
// with *error (empty when there was nobody to put in it).
std::optional<QString> makeUndeliveredGroup(Store& store, qint64 send, QString* error);

}  // namespace varkul::mailboxes
