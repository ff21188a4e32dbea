// A groups database as a file, apart from the open store: the check a restore
// makes of a copy before it replaces the live file, and the shared lock a backup
// holds while it copies the live file byte for byte.
#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <chrono>

#include <memory>

namespace varkul::store {

class GroupsFileConnection;

// Empty when file is an intact groups database of ours: it opens read-only, holds
// plain tables only (no view, no trigger, no virtual table; plain columns without
// a check, default, key or generated value; no index but the program's own on
// id; no planner statistics), passes SQLite's quick
// check, has the table `groups` with code, gname and gcode, and every member table
// named there has a safe name and is a table with the member columns. Otherwise what
// is wrong (the file's name is not part of it), also when the check runs past
// `deadline` (checked between its steps; each step is bounded by the file's size).
QString groupsFileProblem(const QString& file,
                          const QDeadlineTimer& deadline = QDeadlineTimer(std::chrono::seconds(60)));

// While alive, holds a shared lock on the database file: no other connection or
// process commits to it meanwhile. held() is false when the lock could not be
// taken (the caller may go on without it).
class GroupsFileReadLock {
public:
    explicit GroupsFileReadLock(const QString& file);
    ~GroupsFileReadLock();
    GroupsFileReadLock(const GroupsFileReadLock&) = delete;
    GroupsFileReadLock& operator=(const GroupsFileReadLock&) = delete;
    bool held() const { return held_; }

private:
    std::unique_ptr<GroupsFileConnection> connection_;
    bool held_ = false;
};

}  // namespace varkul::store
