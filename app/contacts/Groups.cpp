/*
 * Runs the two multi-step group operations against the store and reports failures in result
 * fields: deleteGroup always tries both steps and keeps each step's error, while addMember stops
 * at its first failing step.
 */
#include "Groups.h"


namespace contacts {

namespace {
QString orDefault(const QString& error)
{
    // An empty error text is replaced by a fixed fallback, so every reported failure carries a
    // message.
    return error.isEmpty() ? QStringLiteral("خطای بانک اطلاعات") : error;
}
}  // namespace

DeleteResult deleteGroup(varkul::Store& store, const varkul::Group& group)
{
    DeleteResult r;
    if (!store.dropMemberTable(group.gcode)) {
        r.dropFailed = true;
        r.dropError = orDefault(store.lastError());
    }
    if (!store.deleteGroupRow(group.gcode)) {
        r.rowFailed = true;
        r.rowError = orDefault(store.lastError());
    }
    return r;
}

AddResult addMember(varkul::Store& store, MemberTableModel& view, const MemberEntry& entry)
{
    AddResult r;
    if (!view.isOpen()) {
        r.outcome = AddResult::Refused;
        r.message = msg::ChooseEntryGroup;
        return r;
    }
    const auto id = store.nextMemberId(view.table());
    // A failed id lookup returns with the outcome still at its default, Error.
    if (!id) {
        r.message = orDefault(store.lastError());
        return r;
    }
    const EntryCheck c = checkEntry(entry);
    if (!c.ok) {
        r.outcome = c.conversionError ? AddResult::Error : AddResult::Refused;
        r.message = c.message;
        return r;
    }
    r.row = c.row;
    r.row.id = *id;
    if (!view.appendMember(r.row)) {
        r.message = orDefault(view.errorText());
        return r;
    }
    r.outcome = AddResult::Stored;
    return r;
}

}  // namespace contacts
