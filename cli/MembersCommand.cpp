// members import GROUP FILE [--create] [--columns SPEC] / members export GROUP FILE
#include "Commands.h"

#include "MemberImport.h"
#include "ProgramFolder.h"
#include "Startup.h"
#include "Store.h"

#include <QDir>

#include <QCommandLineParser>
#include <cstdio>

namespace varkul::cli {

namespace {

namespace im = contacts::import;

// Printed to stderr after a usage error, and to stdout for --help.
const char* kMembersUsage =
    "usage: varkul-cli members [--program-folder DIR] import GROUP FILE [--create]\n"
    "                          [--columns name,family,number,birthday,contract]\n"
    "       varkul-cli members [--program-folder DIR] export GROUP FILE\n"
    "  import   adds the members of a CSV/TSV, .xlsx, .ods, .xls or vCard file to GROUP, all or none;\n"
    "           rows that cannot be added are listed on standard error (row, reason)\n"
    "           (refused while the application or another command holds the program folder)\n"
    "  --create makes GROUP when it does not exist, in one transaction with its members\n"
    "  --columns names the file's columns in order (- skips one); without it they are\n"
    "           guessed from the header row\n"
    "  export   writes the members of GROUP to FILE as CSV (UTF-8 with a byte-order mark)\n"
    "exit status: 0 done, 1 nothing imported or exported (the group unchanged), 2 usage error\n";

// An empty `why` prints only the usage text. The status is always 2.
int usageError(const QString& why)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "varkul-cli members: %s\n", qPrintable(why));
    std::fputs(kMembersUsage, stderr);
    return 2;
}

int failure(const QString& why)
{
    std::fprintf(stderr, "varkul-cli members: %s\n", qPrintable(why));
    return 1;
}

// The group query is refreshed before every lookup. findByName returns an empty optional when no
// group has that name.
std::optional<Group> findGroup(Store& store, const QString& name)
{
    store.ADOQuery1()->refresh();
    return store.ADOQuery1()->findByName(name);
}

int importMembers(Store& store, const QString& groupName, const QString& file, bool create,
                  const std::optional<QList<im::Field>>& columns)
{
    // readFile reports a failure in table.error. Nothing is written to the store in that case.
    const im::Table table = im::readFile(file);
    if (!table.error.isEmpty())
        return failure(table.error);
    // A header row is passed over also when --columns names the columns.
    const im::ColumnGuess guess = im::guessColumns(table);
    // --columns replaces the guessed fields, but headerRow still comes from the guess.
    const QList<im::Field> fields = columns ? *columns : guess.fields;
    const bool headerRow = guess.headerRow;
    // With or without --columns, a file that has no number column is refused before any group is
    // looked up or made.
    if (!fields.contains(im::Field::Number))
        return failure(im::msg::NoNumberColumn);

    const auto group = findGroup(store, groupName);
    // Without --create, a missing group is a failure (status 1). With --create, the import goes
    // through importIntoNewGroup, which fills `made`.
    if (!group && !create)
        return failure(QStringLiteral("no group named \"%1\" (--create makes it)").arg(groupName));
    // A group made for the import comes into being with its members, in one transaction.
    varkul::Group made;
    const im::ImportResult r = group ? im::importTable(store, *group, table, fields, headerRow)
                                     : im::importIntoNewGroup(store, groupName, table, fields, headerRow, &made);
    // Rejected rows are printed even when the import as a whole fails.
    for (const im::Reject& rej : r.rejects)
        std::fprintf(stderr, "row %d: %s\n", rej.row, qPrintable(rej.reason));
    // Any outcome other than Imported returns status 1 with r.error.
    if (r.outcome != im::ImportResult::Imported)
        return failure(r.error);
    // The group name comes from the existing group, or from `made` when the group was created
    // here.
    std::printf("%d members imported into %s; %lld rows rejected\n", r.imported,
                qPrintable(group ? group->gname : made.gname),
                static_cast<long long>(r.rejects.size()));
    return 0;
}

int exportMembers(Store& store, const QString& groupName, const QString& file)
{
    const auto group = findGroup(store, groupName);
    if (!group)
        return failure(QStringLiteral("no group named \"%1\"").arg(groupName));
    QString error;
    // exportGroup returns the member count, or an empty optional with `error` set.
    const auto n = im::exportGroup(store, *group, file, &error);
    if (!n)
        return failure(error);
    std::printf("%d members exported to %s\n", *n, qPrintable(file));
    return 0;
}

}  // namespace

int membersCommand(const QStringList& args)
{
    QCommandLineParser parser;
    // Lets options follow the positional arguments, as in "import G members.csv --create".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption createOption(QStringLiteral("create"));
    const QCommandLineOption columnsOption(QStringLiteral("columns"), QString(), QStringLiteral("spec"));
    const QCommandLineOption folderOption(QStringLiteral("program-folder"), QString(), QStringLiteral("dir"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(folderOption);
    parser.addOption(createOption);
    parser.addOption(columnsOption);
    parser.addOption(helpOption);
    // QCommandLineParser takes the first element as the program name, so "members" is put in front
    // of the arguments.
    if (!parser.parse(QStringList{QStringLiteral("members")} + args))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(kMembersUsage, stdout);
        return 0;
    }
    const QStringList pos = parser.positionalArguments();
    const QString action = pos.value(0);
    // Exactly three positional arguments are accepted: the action, GROUP and FILE.
    if ((action != QLatin1String("import") && action != QLatin1String("export")) || pos.size() != 3)
        return usageError(QString());
    const bool isImport = action == QLatin1String("import");
    // Refuses --create and --columns on export before any file is opened.
    if (!isImport && (parser.isSet(createOption) || parser.isSet(columnsOption)))
        return usageError(QStringLiteral("--create and --columns belong to import"));
    std::optional<QList<im::Field>> columns;
    if (parser.isSet(columnsOption)) {
        QString error;
        // parseColumns returns an empty optional and sets `error` for a bad spec, which is a usage
        // error (status 2).
        columns = im::parseColumns(parser.value(columnsOption), &error);
        if (!columns)
            return usageError(error);
    }

    // Must come before programFolder(), which then returns the folder given here.
    if (parser.isSet(folderOption))
        setProgramFolder(parser.value(folderOption));
    const QString dir = programFolder();
    // An import holds the program folder's lock, like the window and a send: no other
    // program changes the group meanwhile.
    shell::InstanceLock lock(dir);
    // Only import takes the lock, and export goes on without it. For import, any result other than
    // HeldByOther continues.
    if (isImport && lock.acquire() == shell::InstanceLock::Result::HeldByOther)
        return failure(shell::kFolderBusy.arg(QDir::toNativeSeparators(dir)));
    Store store(dir);
    // An open failure reports the store's own error in parentheses after the fixed message.
    if (!store.openGroups())
        return failure(store::kConnectionFailed + QStringLiteral(" (") + store.lastError() + QStringLiteral(")"));
    if (isImport)
        return importMembers(store, pos.at(1), pos.at(2), parser.isSet(createOption), columns);
    return exportMembers(store, pos.at(1), pos.at(2));
}

}  // namespace varkul::cli
