// block add NUMBER... | remove NUMBER... | list | import FILE | export FILE: the block list
// of the groups database, as the window's block-list page keeps it.
#include "Commands.h"

#include "BlockList.h"
#include "BlockListFile.h"
#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Startup.h"
#include "Store.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTime>

#include <cstdio>

namespace varkul::cli {

namespace {

const char* const kBlockUsage =
    "usage: varkul-cli block [--folder DIR] add NUMBER...\n"
    "       varkul-cli block [--folder DIR] remove NUMBER...\n"
    "       varkul-cli block [--folder DIR] list\n"
    "       varkul-cli block [--folder DIR] import FILE\n"
    "       varkul-cli block [--folder DIR] export FILE\n"
    "The block list: numbers that get no message from any send (they are skipped, not failed).\n"
    "A number is the same in every form: +98912..., 0098912... and 0912... are one number.\n"
    "  add      puts the numbers on the list (by hand); one on it already stays as it was\n"
    "  remove   takes the numbers off the list\n"
    "  list     one line per number: the number, a tab, when it was added (Solar Hijri date and\n"
    "           time), a tab, how (hand, import, or reply and the reply's text)\n"
    "  import   adds the numbers of a CSV/TSV, .xlsx, .ods or .xls file (its number column)\n"
    "  export   writes the list to FILE as CSV (UTF-8 with a byte-order mark)\n"
    "  --folder DIR  program folder (default: the data folder, see varkul-cli(1))\n"
    "Exit status: 0 done, 1 failed (or a NUMBER was not a phone number), 2 usage error.\n";

// Every runtime failure is prefixed with the command name and exits with 1; usage errors go
// through usageError instead and exit with 2.
int failure(const QString& why)
{
    std::fprintf(stderr, "varkul-cli block: %s\n", why.toUtf8().constData());
    return 1;
}

// The date and time a number is added, as the status bar shows them.
QString now()
{
    // The time part is zero-padded hours and minutes, so 9:07 in the morning is written as "09:07"
    // after the Solar Hijri date and a space.
    return tarikh().slashed() + u' ' + QTime::currentTime().toString(QStringLiteral("hh:mm"));
}

QString howField(const BlockedNumber& b)
{
    // Numbers blocked by a reply carry the reply's text. simplified() collapses line breaks and
    // runs of spaces into single spaces, so "Stop\n  please" becomes "Stop please" and stays
    // inside one field.
    if (b.how == blocklist::kByReply)
        return b.how + QStringLiteral(": ") + b.matn.simplified();
    return b.how;
}

}  // namespace

int blockCommand(const QStringList& args)
{
    QCommandLineParser parser;
    // Options are recognised even after the action, so "block add 0912... --folder X" still sets
    // the folder.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption folderOption(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({folderOption, helpOption});
    // "block" fills the program-name slot, which parse skips.
    if (!parser.parse(QStringList{QStringLiteral("block")} + args))
        return usageError("block", parser.errorText(), kBlockUsage);
    if (parser.isSet(helpOption))
        return help(kBlockUsage);
    const QStringList pos = parser.positionalArguments();
    const QString action = pos.value(0);
    const QStringList rest = pos.mid(1);
    const bool many = action == QLatin1String("add") || action == QLatin1String("remove");
    const bool file = action == QLatin1String("import") || action == QLatin1String("export");
    // Only these shapes are accepted: add or remove with at least one number, import or export
    // with exactly one file, and list with nothing after it. "block add" alone or "block foo"
    // prints "unexpected arguments" with the usage text, while a missing action prints the usage
    // text alone.
    if (!(many && !rest.isEmpty()) && !(file && rest.size() == 1) && !(action == QLatin1String("list") && rest.isEmpty()))
        return usageError("block", action.isEmpty() ? QString() : QStringLiteral("unexpected arguments"), kBlockUsage);

    // Must come before programFolder() is read, otherwise the default folder would be used.
    if (parser.isSet(folderOption))
        setProgramFolder(parser.value(folderOption));
    const QString dir = programFolder();
    // A change holds the program folder's lock, like a send: the list does not
    // change under a send that is reading it.
    shell::InstanceLock lock(dir);
    // The && short-circuits, so list and export never call acquire and read the list without the
    // lock; add, remove and import refuse while another holder has it.
    if (action != QLatin1String("list") && action != QLatin1String("export")
        && lock.acquire() == shell::InstanceLock::Result::HeldByOther)
        return failure(shell::kFolderBusy.arg(QDir::toNativeSeparators(dir)));
    Store store(dir);
    if (!store.openGroups())
        return failure(store::kConnectionFailed + QStringLiteral(" (") + store.lastError() + QStringLiteral(")"));
    BlockList list(store);

    if (action == QLatin1String("add")) {
        int code = 0;
        // Numbers that are not phone numbers are reported, but the whole of rest is still passed
        // to addAll. The counts are printed and the command then exits with 1.
        for (const QString& n : rest)
            if (!blocklist::listForm(n)) {
                std::fprintf(stderr, "varkul-cli block: %s is not a phone number\n", n.toUtf8().constData());
                code = 1;
            }
        const auto counts = list.addAll(rest, blocklist::kByHand, now());
        if (!counts)
            return failure(list.lastError());
        std::printf("%lld added, %lld on the list already\n", static_cast<long long>(counts->added),
                    static_cast<long long>(counts->already));
        return code;
    }
    if (action == QLatin1String("remove")) {
        qint64 removed = 0;
        for (const QString& n : rest) {
            // Each number is removed on its own. A database error returns at once, after the
            // numbers before it have already gone through remove. A number that matched nothing
            // only prints a warning and still leaves the exit code at 0.
            const auto r = list.remove(n);
            if (!r)
                return failure(list.lastError());
            if (*r == 0)
                std::fprintf(stderr, "varkul-cli block: %s is not on the list\n", n.toUtf8().constData());
            removed += *r;
        }
        std::printf("%lld removed\n", static_cast<long long>(removed));
        return 0;
    }
    if (action == QLatin1String("list")) {
        const auto rows = list.rows();
        if (!rows)
            return failure(list.lastError());
        for (const BlockedNumber& b : *rows)
            out(tabs({b.num, b.added, howField(b)}));
        return 0;
    }
    if (action == QLatin1String("import")) {
        // Every imported number gets the same timestamp from now(). Rows with no usable number are
        // counted, not failed.
        const contacts::import::BlockImport r = contacts::import::importBlockList(store, rest.first(), now());
        if (!r.ok)
            return failure(r.error);
        std::printf("%lld added, %lld on the list already, %lld rows without a number\n",
                    static_cast<long long>(r.counts.added), static_cast<long long>(r.counts.already),
                    static_cast<long long>(r.counts.notNumbers));
        return 0;
    }
    // After the validation above, the only action left here is export.
    QString error;
    const auto n = contacts::import::exportBlockList(store, rest.first(), &error);
    if (!n)
        return failure(error);
    // The number of exported numbers is reported together with the path as given on the command
    // line.
    std::printf("%lld numbers exported to %s\n", static_cast<long long>(*n), rest.first().toUtf8().constData());
    return 0;
}

}  // namespace varkul::cli
