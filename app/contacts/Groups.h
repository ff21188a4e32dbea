#pragma once
// Deleting a group and adding a member, on top of the store. No widgets; the
// pages call these. Creating a group is the store's createGroup().

#include "MemberRules.h"
#include "MemberTableModel.h"

#include "Store.h"

namespace contacts {

struct DeleteResult {
    bool dropFailed = false;
    bool rowFailed = false;
    QString dropError, rowError;
};

// Drops the group's member table, then deletes its row; each step runs even when
// the other failed, and reports its own failure.
DeleteResult deleteGroup(varkul::Store& store, const varkul::Group& group);

struct AddResult {
    enum Outcome { Stored, Refused, Error } outcome = Error;
    QString message;  // the refusal or the error text
    MemberRow row;    // what was stored
};

// Adds a member through the entry view: view open, next number, entry checks,
// append (the view stores the row and shows it). The first failing step ends it with nothing written. `Error` marks a
// database or conversion error (shown in an error box), `Refused` one of the
// page's own messages.
AddResult addMember(varkul::Store& store, MemberTableModel& view, const MemberEntry& entry);

}  // namespace contacts
