/*
 * Converts between a send request and the list of varkul-cli send options an entry stores.
 * sendArgsOf writes the options, requestOf reads them back, and runRequestOf builds the request
 * for one run of an entry. Options that sendArgsOf writes are read by requestOf into the same
 * fields, with --validity shifted by one each way. Options requestOf does not know are kept in
 * other, so a later write can append them unchanged. runRequestOf adds what only the run knows:
 * the date for the day filter, and the text, taken from the entry or its file.
 */
#include "ScheduleRequest.h"

#include "SolarHijri.h"
#include "TextFile.h"

namespace varkul::schedule {

using sending::SendMode;

QStringList sendArgsOf(const sending::SendRequest& r, DayFilter filter)
{
    QStringList a;
    switch (r.mode) {
    case SendMode::Number: a << QStringLiteral("--number") << r.number; break;
    case SendMode::Group: a << QStringLiteral("--group") << r.groupName; break;
    case SendMode::AllGroups: a << QStringLiteral("--all"); break;
    case SendMode::Range:
        a << QStringLiteral("--range") << QString::number(r.rangeStart) << QString::number(r.rangeEnd);
        break;
    }
    // A day filter is written only for the two group modes and is dropped for a number or a range.
    // The value today makes requestOf turn it back into a day filter rather than a fixed date.
    if (filter != DayFilter::None && (r.mode == SendMode::Group || r.mode == SendMode::AllGroups))
        a << (filter == DayFilter::Birthdays ? QStringLiteral("--birthday") : QStringLiteral("--contract"))
          << QStringLiteral("today");
    if (r.errorControl.enabled)
        a << QStringLiteral("--tolerance") << QString::number(r.errorControl.tolerance);
    else
        a << QStringLiteral("--no-error-control");
    if (r.control.requestReport)
        a << QStringLiteral("--report");
    // The option carries validityIndex plus one, so index 0 is written as --validity 1; requestOf
    // subtracts the one again.
    a << QStringLiteral("--interval") << r.control.sendInterval << QStringLiteral("--retries")
      << r.control.sendRetryTimes << QStringLiteral("--timeout") << r.control.sendTimeout
      << QStringLiteral("--validity") << QString::number(r.control.validityIndex + 1);
    return a;
}

std::optional<EntryRequest> requestOf(const QStringList& args, QString* why)
{
    EntryRequest out;
    sending::SendRequest& r = out.request;
    auto bad = [why](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    // Counts the mode options. A second mode, such as --number followed by --all, makes the count
    // 2, and the options are refused below.
    int modes = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString& o = args.at(i);
        // An option at the end of the list has no value, so any option that needs one falls
        // through to other instead of reading past the end.
        const bool hasValue = i + 1 < args.size();
        const QString v = hasValue ? args.at(i + 1) : QString();
        auto whole = [&](int* target) {
            bool ok = false;
            const int n = v.toInt(&ok);
            if (ok)
                *target = n;
            return ok;
        };
        if (o == QLatin1String("--number") && hasValue) {
            r.mode = SendMode::Number, r.number = v, ++modes, ++i;
        } else if (o == QLatin1String("--group") && hasValue) {
            r.mode = SendMode::Group, r.groupName = v, ++modes, ++i;
        } else if (o == QLatin1String("--all")) {
            r.mode = SendMode::AllGroups, ++modes;
        } else if (o == QLatin1String("--range") && i + 2 < args.size()) {
            r.mode = SendMode::Range, ++modes;
            r.rangeStart = args.at(i + 1).toLongLong();
            r.rangeEnd = args.at(i + 2).toLongLong();
            i += 2;
        } else if ((o == QLatin1String("--birthday") || o == QLatin1String("--contract")) && hasValue) {
            const bool birthday = o == QLatin1String("--birthday");
            // today stores only the kind, which runRequestOf fills in for each run. Any other
            // value is a fixed date split on '/', so 07/15 gives 07 and 15.
            if (v == QLatin1String("today")) {
                out.filter = birthday ? DayFilter::Birthdays : DayFilter::Contracts;
            } else {
                r.dateFilter = {true, birthday ? sending::DateKind::Birthday : sending::DateKind::Contract,
                                v.section(QLatin1Char('/'), 0, 0), v.section(QLatin1Char('/'), 1, 1)};
            }
            ++i;
        } else if (o == QLatin1String("--tolerance") && hasValue && whole(&r.errorControl.tolerance)) {
            ++i;
        } else if (o == QLatin1String("--no-error-control")) {
            r.errorControl.enabled = false;
        } else if (o == QLatin1String("--report")) {
            r.control.requestReport = true;
        } else if (o == QLatin1String("--interval") && hasValue) {
            r.control.sendInterval = v, ++i;
        } else if (o == QLatin1String("--retries") && hasValue) {
            r.control.sendRetryTimes = v, ++i;
        } else if (o == QLatin1String("--timeout") && hasValue) {
            r.control.sendTimeout = v, ++i;
        } else if (o == QLatin1String("--validity") && hasValue) {
            int n = 0;
            if (!whole(&n))
                return bad(QStringLiteral("--validity %1").arg(v));
            // The stored option counts from one: --validity 3 becomes index 2.
            r.control.validityIndex = n - 1;
            ++i;
        } else if (o == QLatin1String("--port") && hasValue) {
            out.ports << v, ++i;
        } else {
            // Unknown options are kept in their order, for the window to write back as they are.
            out.other << o;
        }
    }
    if (modes != 1)
        return bad(QStringLiteral("no one mode among the options"));
    return out;
}

std::optional<sending::SendRequest> runRequestOf(const Entry& e, const QDate& day, QString* why)
{
    auto parsed = requestOf(e.args, why);
    if (!parsed)
        return std::nullopt;
    sending::SendRequest r = parsed->request;
    // The date comes from the day passed in, so a daily entry filters on the date of each day it
    // runs, through tarikh(day).
    if (parsed->filter != DayFilter::None) {
        const SolarDate d = tarikh(day);
        r.dateFilter = {true,
                        parsed->filter == DayFilter::Birthdays ? sending::DateKind::Birthday
                                                               : sending::DateKind::Contract,
                        d.e2(), d.e1()};
    }
    if (e.textFile.isEmpty()) {
        r.text = e.text;
    } else {
        QString error;
        // A file that cannot be read refuses the run, with why set to the path followed by the
        // reader's error.
        if (TextFile::read(e.textFile, r.text, &error) != TextFile::Status::Ok) {
            if (why)
                *why = QStringLiteral("%1: %2").arg(e.textFile, error);
            return std::nullopt;
        }
    }
    return r;
}

}  // namespace varkul::schedule
