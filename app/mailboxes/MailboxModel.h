#pragma once
// A read-only view over one mailbox table (`send`, `reci` or `nosend`) for the
// mailbox grids. Opening reads the rowids of the table (8 bytes a row) and
// nothing else; the shown columns are read a page at a time when the grid
// draws a row, and only a few pages stay cached, so memory stays the same
// however far the grid is scrolled. Every statement goes through the store.

#include "Store.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace varkul::mailboxes {

class MailboxModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;  // column of the table
        QString title;  // column title of the grid
    };

    // Rows in stored order.
    MailboxModel(Store& store, const QString& table, const QList<Column>& columns, QObject* parent = nullptr);

    // Rows whose `field` reads `value` are drawn on `colour` (the field must be a shown column).
    void setHighlight(const QString& field, const QString& value, const QColor& colour);

    // Closes the view and reads it again. False, with errorText(), when the table
    // cannot be read; the view then stays closed.
    bool open();
    void close();
    bool isOpen() const { return open_; }
    QString table() const { return table_; }

    qint64 rowid(int row) const;
    // The row now showing the stored row `rowid`; -1 when it is not in the view.
    int rowOf(qint64 rowid) const;
    // A shown column of a row (null when empty).
    QVariant value(int row, const QString& field) const;
    // Any column of a row, read from the table now (for the message text).
    std::optional<QVariant> readValue(int row, const QString& field);
    // Deletes a row from the table and the view.
    bool removeRowFromTable(int row);
    // `reci`: marks the row read when it is new; true when it changed.
    std::optional<bool> markRead(int row);

    QString errorText() const { return error_; }
    // Pages held in memory now (at most MaxCachedPages).
    int cachedPages() const { return int(cache_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static constexpr int PageSize = 128;
    static constexpr int MaxCachedPages = 8;

signals:
    void aboutToClose();

private:
    const QVariantList* rowValues(int row) const;
    QStringList fields() const;
    void dropCache();

    Store& store_;
    QString table_;
    QList<Column> columns_;
    QList<qint64> rowids_;
    bool open_ = false;
    QString error_;
    int highlightColumn_ = -1;
    QString highlightValue_;
    QColor highlightColour_;
    // page number -> the values of its rows, in row order
    mutable QHash<int, QList<QVariantList>> cache_;
    mutable QList<int> recent_;  // cached pages, most recently used last
};

}  // namespace varkul::mailboxes
