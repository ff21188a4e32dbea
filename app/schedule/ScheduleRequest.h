// An entry's send options and the window's send request, each made from the
// other: the sending page's "زمان بندی" keeps the page's settings as the options
// varkul-cli send takes, and the window runs a due entry as a press of Send.
#pragma once

#include "Schedule.h"
#include "SendRequest.h"

#include <optional>

namespace varkul::schedule {

// The date filter of a scheduled send: the birthdays or contracts of the day of the run.
enum class DayFilter { None, Birthdays, Contracts };

// The send options (without text and ports) for the request's mode, target,
// error control and control settings, with the day filter.
QStringList sendArgsOf(const sending::SendRequest& request, DayFilter filter);

// What an entry's options say, for the window: the request (text not filled in),
// its day filter, and the ports named (--port). nullopt with *why for options it
// cannot read.
struct EntryRequest {
    sending::SendRequest request;
    DayFilter filter = DayFilter::None;
    QStringList ports;
    QStringList other;  // options the window does not use (kept as they are)
};
std::optional<EntryRequest> requestOf(const QStringList& args, QString* why = nullptr);

// The request of an entry's run on `day`: the day filter becomes that day's
// month and day (Solar Hijri), the text is the entry's or its file's.
std::optional<sending::SendRequest> runRequestOf(const Entry& entry, const QDate& day, QString* why);

}  // namespace varkul::schedule
