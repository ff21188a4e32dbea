// The shared group list: one query over `groups` behind every group picker, listed
// and keyed by `gname`. Normally it hides the unsent-numbers group (code 0); the
// unsent-numbers page switches it to the form that lists that group first.
//
// Bind a picker with: combo->setModel(list); combo->setModelColumn(list->gnameColumn());
#pragma once

#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <optional>

namespace varkul {

// A row of `groups`.
struct Group {
    qint64 code = -1;   // 0 for the unsent-numbers group, 1, 2, ... for the operator's
    QString gname;      // the name every picker shows
    QString gcode;      // name of the member table: decimal text of code, or "nosend"
};

class GroupListModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit GroupListModel(const QSqlDatabase& db, QObject* parent = nullptr);

    // "select * from groups where (code<>0)"
    static QString normalStatement();
    // "select * from groups where (code<>0)or((code=0)and(gcode='nosend')) order by code asc"
    static QString withUnsentStatement();

    // Switches between the two forms and re-runs the query.
    bool setIncludeUnsent(bool include);
    bool includesUnsent() const { return m_includeUnsent; }

    // Re-runs the query (every picker then shows the current groups). Reads all rows.
    bool refresh();
    // Drops the rows and emits closed(); refresh() brings them back.
    void close();

    int gnameColumn() const;
    Group groupAt(int row) const;
    int rowOfName(const QString& gname) const;              // -1 when not listed
    std::optional<Group> findByName(const QString& gname) const;

    QString errorText() const { return m_error; }

signals:
    // The list was closed: the page-change step closes it (and the member views
    // with it) before reading it again.
    void closed();

private:
    QSqlDatabase m_db;
    QString m_error;
    bool m_includeUnsent = false;
};

} // namespace varkul
