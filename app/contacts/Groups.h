#pragma once
// Groups and their member tables on the groups database: create, delete, count,
// next member number and storing a member. No widgets; the pages call these.

#include "MemberRules.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace contacts {

// A row of `groups`.
struct GroupRef {
    qint64 code = 0;
    QString gname;
    QString gcode;
};

struct CreateResult {
    enum Outcome { Created, EmptyName, Duplicate, Failed } outcome = Failed;
    qint64 code = 0;  // number of the new group
    QString error;    // database error text when Failed
};

// Creates a group named `name` (exactly as typed) with its member table, in one
// transaction: either both the `groups` row and the table exist afterwards, or
// neither does. The number is the highest `code` + 1 (1 in an empty table); a
// number whose table is still present (left behind by a failed delete) is passed
// over so that table's members are never touched.
CreateResult createGroup(QSqlDatabase db, const QString& name);

struct DeleteResult {
    bool dropFailed = false;
    bool rowFailed = false;
    QString dropError, rowError;
};

// Drops the group's member table, then deletes its row; each step runs even when
// the other failed, and reports its own failure.
DeleteResult deleteGroup(QSqlDatabase db, const GroupRef& group);

// Looks a group up by its exact name.
std::optional<GroupRef> findGroup(QSqlDatabase db, const QString& gname);

// Number of rows of a member table; nullopt with `error` set when it cannot be read.
std::optional<qint64> memberCount(QSqlDatabase db, const QString& table, QString* error = nullptr);

// Next member number: highest `id` + 1, or 1 when no row carries a number.
// Answered from the table's `id` index when it has one.
std::optional<qint64> nextMemberId(QSqlDatabase db, const QString& table, QString* error = nullptr);

// Adds the `id` index to a member table that lacks it (tables made before the
// index existed). Failures are harmless and ignored.
void ensureIdIndex(QSqlDatabase db, const QString& table);

// Appends one member row (values bound, never spliced).
bool insertMember(QSqlDatabase db, const QString& table, const MemberRow& row, QString* error = nullptr);

struct AddResult {
    enum Outcome { Stored, Refused, Error } outcome = Error;
    QString message;  // the refusal or the error text
    MemberRow row;    // what was stored
};

// Adds a member to an open member table: next number, entry checks, store. The
// first failing step ends it with nothing written.
AddResult addMember(QSqlDatabase db, const QString& table, const MemberEntry& entry);

}  // namespace contacts
