// varkul-cli send: the send engine without a window, on the databases and side
// files of the program folder, for scripts (a birthday greeting from cron).
#include "Commands.h"

#include "ConnectionOptions.h"
#include "ModemSession.h"
#include "GroupListModel.h"
#include "MemberRules.h"
#include "ProgramFolder.h"
#include "Reception.h"
#include "SendEngine.h"
#include "SendJournal.h"
#include "SenderBuilder.h"
#include "SenderPool.h"
#include "SendSettings.h"
#include "SolarHijri.h"
#include "Startup.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "smpp/SmppParams.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace varkul::cli {

namespace {

// A line for each recipient on standard output. They leave together when the
// send next waits for an answer: a write to the pipe for each line would cost
// more than the rest of a message's handling here.
class RecipientLines {
public:
    // Flushing on destruction sends out lines still in the buffer when the send ends before the
    // event loop runs the queued flush.
    ~RecipientLines() { flush(); }
    // Writes the line into stdout's buffer only; the first line after a flush queues one flush for
    // the next pass of the event loop, so every line printed before the engine next waits leaves
    // in a single write.
    void print(const QString& number, const char* word)
    {
        std::printf("%s\t%s\n", number.toUtf8().constData(), word);
        if (!m_due) {
            m_due = true;
            // The call is bound to m_context, so if this object is destroyed before the loop runs
            // it, Qt drops the queued call instead of calling into a destroyed object.
            QTimer::singleShot(0, &m_context, [this] { flush(); });
        }
    }
    void flush()
    {
        // Cleared before flushing, so the next print queues a fresh flush.
        m_due = false;
        std::fflush(stdout);
    }

private:
    QObject m_context;  // the flush waiting for the event loop goes with this
    // True while a flush is queued; it keeps a burst of lines to one queued call.
    bool m_due = false;
};

// The single %s takes kConnectionOptionsUsage, so the text may hold no other percent sign.
const char* const kSendUsage =
    "usage: varkul-cli send [CONNECTION OPTIONS] (--number N | --group NAME | --all | --range START END)\n"
    "                       [--birthday MM/DD|today | --contract MM/DD|today] [--tolerance 1-20 | --no-error-control]\n"
    "                       [--daily-limit N] [--report] [--force] [--folder DIR] (TEXT | --text-file FILE)\n"
    "CONNECTION OPTIONS, as for varkul-cli modem:\n    %s"
    "Sends TEXT through the modem: to one number, to the members of a group (\"**\" in TEXT becomes\n"
    "each member's name), to every group, or to the numbers 0START .. 0END. --group also takes the\n"
    "unsent-numbers group (a resend). The date filter limits a group send to the members whose\n"
    "birthday or contract date is MM/DD (today: the day of the send in the Solar Hijri calendar).\n"
    "Error control stops the send after more than 8 (or\n"
    "--tolerance) recipients whose first attempt failed. As in the window, a recipient whose message\n"
    "failed gets it sent a second time, the modem tries a failed part --retries more times (default\n"
    "1) within each, --interval seconds (default 1) pass between sends, and each part waits\n"
    "--timeout seconds (default 28) for the modem.\n"
    "--port given more than once sends through several modems at once, one message per modem at a\n"
    "time (the other options apply to each); a modem that stops answering leaves the send and the\n"
    "others go on. --daily-limit N: each SIM (by its IMSI, else the port; a centre by its account)\n"
    "sends at most N messages a day, counted in the messages database as the window counts them;\n"
    "without it a modem keeps the interval and daily limit the window's modem list gives its port\n"
    "(modems.txt). When every SIM reached its limit the send stops and the members not reached go to\n"
    "the unsent-numbers list. After the recipients, one line per modem on stderr when there are\n"
    "several: the port, how many it sent and how many attempts failed.\n"
    "Numbers on the block list (varkul-cli block) are skipped: not sent, not failed, not listed as unsent;\n"
    "--number to a blocked number is refused unless --force is given.\n"
    "--port \"smpp://ID@HOST:PORT?...\" sends through an SMS centre over SMPP, its password from\n"
    "--password-file FILE or VARKUL_SMPP_PASSWORD.\n"
    "The program folder (default: the data folder, see varkul-cli(1)) holds the databases and side files;\n"
    "the send is logged there as the window logs it.\n"
    "Prints one line per recipient: the number, a tab, sent or failed, or unknown when the modem never\n"
    "answered (it may have sent it; listed in unknown.txt; with one modem the send stops), or blocked.\n"
    "Exit status: 0 every recipient sent, 1 a recipient failed or is unknown, the send stopped, the\n"
    "modem could not be used or the log row could not be stored, 2 usage error, 3 cancelled\n"
    "(SIGINT, SIGTERM). N may hold Persian digits, blanks and dashes, as member numbers do.\n";

constexpr int kMaxParts = 255;  // the longest text a concatenated message carries

// Output is UTF-8 whatever the locale (a cron job's may be plain C).
int usageError(const QString& why)
{
    // An empty reason prints only the usage, as --help does; either way the status is 2.
    if (!why.isEmpty())
        std::fprintf(stderr, "varkul-cli send: %s\n", why.toUtf8().constData());
    std::fprintf(stderr, kSendUsage, kConnectionOptionsUsage);
    return 2;
}

void say(const QString& text)
{
    std::fprintf(stderr, "varkul-cli send: %s\n", text.toUtf8().constData());
}

// A progress bar on standard error while it is a terminal.
class ProgressBar {
public:
    // File descriptor 2 is standard error; when it goes to a file or a pipe, as under cron,
    // nothing is drawn.
    ProgressBar() : on_(::isatty(2) == 1) {}
    void target(const QString& label, qint64 contacts)
    {
        label_ = label;
        contacts_ = contacts;
        draw(0);
    }
    void draw(qint64 sent)
    {
        if (!on_)
            return;
        const int width = 30;
        // Integer division: 5 of 20 contacts fills 5*30/20 = 7 cells; with no contact count the
        // bar is drawn full.
        const int filled = contacts_ > 0 ? int(sent * width / contacts_) : width;
        // The carriage return redraws over the same line, and ESC[K clears what a longer earlier
        // label left behind.
        std::fprintf(stderr, "\r[%s%s] %lld/%lld %s\x1b[K", QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, ' ').constData(), static_cast<long long>(sent),
                     static_cast<long long>(contacts_), label_.toUtf8().constData());
        std::fflush(stderr);
        drawn_ = true;
    }
    void end()
    {
        // Ends the bar's line so the next text on standard error starts at the margin; drawn_
        // keeps a second call from printing a blank line.
        if (on_ && drawn_)
            std::fputs("\n", stderr);
        drawn_ = false;
    }

private:
    bool on_;
    bool drawn_ = false;
    QString label_;
    qint64 contacts_ = 0;
};

// START and END of --range: digits only, 64-bit.
bool rangeBound(const QString& s, qint64* value)
{
    // Both the pattern and toLongLong must succeed: 9999999999999999999 has 19 digits but exceeds
    // the 64-bit maximum, so ok is false and the bound is refused. Signs, blanks and Persian
    // digits are refused here, unlike for --number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
    bool ok = false;
    *value = s.toLongLong(&ok);
    return digits.match(s).hasMatch() && ok;
}

// The send settings as the control holds them (its defaults, then the options).
sending::ControlSettings settingsOf(const TKylixSMS& control)
{
    sending::ControlSettings s;
    s.requestReport = control.RequestDeliveryReport() != 0;
    s.sendInterval = QString::number(control.SendInterval());
    s.sendRetryTimes = QString::number(control.SendRetryTimes());
    s.sendTimeout = QString::number(control.SendTimeout());
    // The control counts validity from 1 and the settings from 0; runSend adds 1 going the other
    // way, so index 0 and validity 1 are the same choice.
    s.validityIndex = control.SMSValidity() - 1;
    return s;
}

// The program folder of a send: its lock taken, the store open, a send the
// last run left logged. Null (after saying why, prefixed with who) when it
// cannot be used.
std::unique_ptr<Store> openSendFolder(const QString& dir, shell::InstanceLock& lock, const char* who,
                                      bool lockHeld = false)
{
    // Each line carries the caller's command name, so the modem and send commands report under
    // their own names.
    auto tell = [who](const QString& text) { std::fprintf(stderr, "%s: %s\n", who, text.toUtf8().constData()); };
    // lockHeld skips taking the lock when the caller already holds it; only a lock held by another
    // process refuses the folder, any other result goes on.
    if (!lockHeld && lock.acquire() == shell::InstanceLock::Result::HeldByOther) {
        tell(QStringLiteral("the program folder %1 is in use by Varkul or another varkul-cli send (%2); "
                            "close it and try again")
                 .arg(dir, QLatin1String(shell::kLockFileName)));
        return nullptr;
    }
    auto store = std::make_unique<Store>(dir);
    if (!store->open()) {
        tell(sending::writeErrorText(dir, store::kConnectionFailed + QStringLiteral(" (%1)").arg(store->lastError())));
        return nullptr;
    }
    // Made before the journal is replayed, since a replayed send adds members to the unsent
    // numbers.
    store->ensureUnsentTable();
    QString replayError;
    sending::ReplayedSend replayed;
    // The replay is reported only when it found a send (a non-empty position); a replay error is
    // told on its own, even when nothing was replayed.
    if (sending::replaySendJournal(*store, dir, &replayError, &replayed) && !replayed.pos.isEmpty())
        tell(QStringLiteral("an interrupted send was logged (%1, %2); %3 members were added to the unsent numbers")
                 .arg(replayed.logNum, replayed.pos)
                 .arg(replayed.listed));
    if (!replayError.isEmpty())
        tell(replayError);
    return store;
}

// The date and time a send reads, from the settings' clock.
std::function<sending::Stamp()> clockOf(sending::SendSettings& settings)
{
    // The settings are captured by reference and must outlive the returned function; the tick
    // before each stamp makes every read give the time of that read, not of the first one.
    return [&settings] {
        settings.tick();
        return settings.stamp();
    };
}

// A sender on control with the pacing the modem list keeps for its port;
// dailyLimit (when > 0) in place of the list's limit.
std::shared_ptr<sending::Sender> cliSender(TKylixSMS& control, int dailyLimit)
{
    // A port missing from the modem list gets the default pacing.
    sending::SenderPacing pacing = sending::listedPacing(control.ConnectionParameter()).value_or(sending::SenderPacing{});
    // 0 (no --daily-limit, and always from sendToNumbers) keeps the list's limit.
    if (dailyLimit > 0)
        pacing.dailyLimit = dailyLimit;
    return sending::buildSender(control, pacing);
}

}  // namespace

// Sends text to each number in turn, each as its own one-number send on the one open session under
// the folder lock, printing each outcome; returns 0 when all were sent, 1 otherwise, 3 on a
// termination signal.
int sendToNumbers(TKylixSMS& control, modem::ModemSession& session, const QStringList& numbers, const QString& text)
{
    const QString dir = programFolder();
    shell::InstanceLock lock(dir);
    // Run for varkul-cli modem, so its folder messages carry that name.
    const std::unique_ptr<Store> store = openSendFolder(dir, lock, "varkul-cli modem");
    if (!store)
        return 1;
    sending::SenderPool pool;
    pool.add(cliSender(control, 0));
    sending::SendSettings settings;
    settings.setControl(settingsOf(control));
    QString outcome;
    sending::SendHooks hooks;
    // The line is checked first, so a dropped line counts as not connected.
    hooks.connected = [&session] { return session.checkLine() && session.isConnected(); };
    hooks.stamp = clockOf(settings);
    hooks.message = [](const QString& text) {
        std::fprintf(stderr, "varkul-cli modem: %s\n", text.toUtf8().constData());
    };
    // There is no window to ask, so every retry question is answered no.
    hooks.question = [](const QString&) { return false; };
    // Only the last outcome is kept; each request names one number, so it is that number's
    // outcome.
    hooks.recipientDone = [&outcome](const QString&, bool sent) { outcome = sent ? "sent" : "failed"; };
    hooks.recipientUnknown = [&outcome](const QString&) { outcome = QStringLiteral("unknown"); };
    sending::SendEngine engine(*store, pool, hooks, dir);
    shell::TerminationSignals termination([&engine] { engine.cancel(); });
    int rc = 0;
    for (const QString& number : numbers) {
        sending::SendRequest request;
        request.mode = sending::SendMode::Number;
        request.number = number;
        request.text = text;
        settings.fill(request);
        // Reset for each number so one whose send ends with no hook call reads failed instead of
        // keeping the previous number's word.
        outcome = QStringLiteral("failed");  // also when it never went to the modem (its SIM at its limit)
        const sending::SendResult result = engine.run(request);
        // A single number prints only its word; several print the number and the word so the lines
        // can be told apart.
        out(numbers.size() > 1 ? tabs({number, outcome}) : outcome);
        if (outcome != QLatin1String("sent")) {
            rc = 1;
            std::fprintf(stderr, "varkul-cli modem: %s not sent: %s\n", qPrintable(number),
                         qPrintable(control.LastError().isEmpty() ? QStringLiteral("the device refused it")
                                                                  : control.LastError()));
        }
        // Cancelling returns at once; the numbers after this one are neither sent nor printed.
        if (result == sending::SendResult::Cancelled)
            return 3;
    }
    return rc;
}

int sendCommand(const QStringList& args)
{
    // The plain command passes a default-built SendRun; other callers pass one to fix the time,
    // only check the arguments, reuse a lock they hold or collect a summary.
    return runSend(args, SendRun{});
}

// Checks every argument first, then, unless checkOnly, locks the folder, opens the store, connects
// each modem and runs one SendEngine send over a pool with one sender per --port, mapping its
// result to the exit status kSendUsage lists.
int runSend(const QStringList& argsIn, const SendRun& run)
{
    // --range takes two values; take them out before the parser sees them.
    QStringList args = argsIn;
    bool rangeGiven = false;
    QString rangeStart, rangeEnd;
    // QCommandLineParser has no option with two values, so --range is taken out by hand; the scan
    // stops at "--", so a text after it that reads --range stays positional.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--"))
            break;
        if (args.at(i) == QLatin1String("--range")) {
            if (rangeGiven)
                return usageError(QStringLiteral("--range given twice"));
            // Two values must follow: ["--range", "5"] gives i+2 = 2, not below the size 2, and is
            // refused.
            if (i + 2 >= args.size())
                return usageError(QStringLiteral("--range takes START and END"));
            rangeStart = args.at(i + 1);
            rangeEnd = args.at(i + 2);
            args.remove(i, 3);
            rangeGiven = true;
            // The three entries were removed, so i steps back to look at what moved into place.
            --i;
        }
    }

    QCommandLineParser parser;
    // With ParseAsLongOptions, -number acts as --number instead of a cluster of one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(connectionCommandLineOptions());
    const QCommandLineOption number(QStringLiteral("number"), QString(), QStringLiteral("N"));
    const QCommandLineOption group(QStringLiteral("group"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption birthday(QStringLiteral("birthday"), QString(), QStringLiteral("MM/DD"));
    const QCommandLineOption contract(QStringLiteral("contract"), QString(), QStringLiteral("MM/DD"));
    const QCommandLineOption tolerance(QStringLiteral("tolerance"), QString(), QStringLiteral("1-20"));
    const QCommandLineOption noErrorControl(QStringLiteral("no-error-control"));
    const QCommandLineOption textFile(QStringLiteral("text-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption dailyLimit(QStringLiteral("daily-limit"), QString(), QStringLiteral("N"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption force(QStringLiteral("force"));
    parser.addOptions(
        {number, group, all, birthday, contract, tolerance, noErrorControl, textFile, folder, dailyLimit, help, force});
    // The parser skips the first entry as the program name, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("varkul-cli")} + args))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return usageError(QString());
    // The parser takes a value option more than once and value() returns the last; here a repeat
    // is refused. --port is left out, since several ports are allowed.
    for (const QCommandLineOption& o : {number, group, birthday, contract, tolerance, textFile, folder, dailyLimit})
        if (parser.values(o).size() > 1)
            return usageError(QStringLiteral("--%1 given twice").arg(o.names().first()));

    sending::SendRequest request;
    // Example: --group A --all counts 2 and is refused, as is giving no mode.
    const int modes = int(parser.isSet(number)) + int(parser.isSet(group)) + int(parser.isSet(all)) + int(rangeGiven);
    if (modes != 1)
        return usageError(QStringLiteral("give exactly one of --number, --group, --all, --range"));
    if (parser.isSet(number)) {
        request.mode = sending::SendMode::Number;
        // As member numbers: Persian and Arabic-Indic digits, blanks and dashes are taken.
        static const QRegularExpression kept(QStringLiteral("^\\+?[0-9 -]*$"));
        // asciiDigits turns other digit scripts into ASCII first, so the pattern sees ASCII only;
        // mobileNumber must also accept the result, and its form is what gets sent.
        const QString given = contacts::asciiDigits(parser.value(number)).trimmed();
        const std::optional<QString> cleaned = contacts::mobileNumber(given);
        if (!kept.match(given).hasMatch() || !cleaned)
            return usageError(QStringLiteral("--number takes the digits of a phone number"));
        request.number = *cleaned;
    } else if (parser.isSet(group)) {
        request.mode = sending::SendMode::Group;
        request.groupName = parser.value(group);
        // A name of blanks only is refused; the name is used untrimmed.
        if (request.groupName.trimmed().isEmpty())
            return usageError(QStringLiteral("--group takes the name of a group"));
    } else if (parser.isSet(all)) {
        request.mode = sending::SendMode::AllGroups;
    } else {
        request.mode = sending::SendMode::Range;
        if (!rangeBound(rangeStart, &request.rangeStart) || !rangeBound(rangeEnd, &request.rangeEnd))
            return usageError(QStringLiteral("--range takes two whole numbers, START and END"));
        // START equal to END is a range of one number.
        if (request.rangeEnd < request.rangeStart)
            return usageError(sending::msg::kRangeReversed);
        // The difference END - START must stay below kMaxRangeSize.
        if (request.rangeEnd - request.rangeStart >= sending::kMaxRangeSize)
            return usageError(sending::msg::kRangeTooLarge);
    }

    if (parser.isSet(birthday) || parser.isSet(contract)) {
        if (parser.isSet(birthday) && parser.isSet(contract))
            return usageError(QStringLiteral("give --birthday or --contract, not both"));
        // Refused with --number and --range.
        if (request.mode != sending::SendMode::Group && request.mode != sending::SendMode::AllGroups)
            return usageError(QStringLiteral("the date filter belongs to --group and --all"));
        const bool isBirthday = parser.isSet(birthday);
        QString md = parser.value(isBirthday ? birthday : contract);
        if (md == QLatin1String("today")) {  // the day of the send
            // run.now, when given, decides which day "today" is; the converted date then goes
            // through the same MM/DD check as a typed one.
            const SolarDate today = tarikh(run.now ? run.now->date() : QDate::currentDate());
            md = today.e2() + QLatin1Char('/') + today.e1();
        }
        static const QRegularExpression form(QStringLiteral("^([0-9]{2})/([0-9]{2})$"));
        const auto m = form.match(md);
        // Two two-digit fields must match and tct must give exactly true for their key; false and
        // no value both refuse it.
        if (!m.hasMatch() || tct(monthDayKey(m.captured(1), m.captured(2))) != std::optional<bool>(true))
            return usageError(QStringLiteral("--%1 takes a month and day, MM/DD (for example 03/08)")
                                  .arg(isBirthday ? "birthday" : "contract"));
        request.dateFilter = {true, isBirthday ? sending::DateKind::Birthday : sending::DateKind::Contract,
                              m.captured(1), m.captured(2)};
    }

    if (parser.isSet(tolerance) && parser.isSet(noErrorControl))
        return usageError(QStringLiteral("give --tolerance or --no-error-control, not both"));
    // wholeNumber writes the tolerance only when it lies in 1..20; without --tolerance the request
    // keeps its own default.
    if (parser.isSet(tolerance) && !wholeNumber(parser.value(tolerance), 1, 20, &request.errorControl.tolerance))
        return usageError(QStringLiteral("--tolerance takes 1 to 20"));
    // Error control stays on unless switched off, also when --tolerance is absent.
    request.errorControl.enabled = !parser.isSet(noErrorControl);

    const QStringList positional = parser.positionalArguments();
    // Refused when both the text and --text-file are given, when neither is, or when more than one
    // positional text arrives.
    if (parser.isSet(textFile) == !positional.isEmpty() || positional.size() > 1)
        return usageError(QStringLiteral("give the text, or --text-file FILE"));
    if (parser.isSet(textFile)) {
        QString error;
        const auto status = TextFile::read(parser.value(textFile), request.text, &error);
        if (status == TextFile::Status::Missing)
            return usageError(QStringLiteral("no text file %1").arg(parser.value(textFile)));
        if (status != TextFile::Status::Ok)
            return usageError(QStringLiteral("cannot read %1: %2").arg(parser.value(textFile), error));
    } else {
        request.text = positional.first();
    }
    // A text of blanks only counts as empty.
    if (request.text.trimmed().isEmpty())
        return usageError(QStringLiteral("the text is empty"));
    int limit = 0;
    if (parser.isSet(dailyLimit) && !wholeNumber(parser.value(dailyLimit), 1, 1000000, &limit))
        return usageError(QStringLiteral("--daily-limit takes a whole number of messages (1 or more)"));
    QStringList ports = parser.values(QStringLiteral("port"));
    // A repeated port is refused; each port gets its own control and sender below.
    for (const QString& p : ports)
        if (ports.count(p) > 1)
            return usageError(QStringLiteral("--port %1 given twice").arg(p));

    TKylixSMS control;
    control.setRejectIncomingCall(0);
    // The window's start values of the send settings, so that both make the
    // same attempts at the same pace unless told otherwise.
    {
        // Set before applyConnectionOptions, so an option given on the command line overrides
        // these start values.
        const sending::ControlSettings defaults;
        control.setSendInterval(defaults.sendInterval.toInt());
        control.setSendRetryTimes(defaults.sendRetryTimes.toInt());
        control.setSendTimeout(defaults.sendTimeout.toInt());
        control.setSMSValidity(defaults.validityIndex + 1);
    }
    QString error;
    if (!applyConnectionOptions(parser, control, &error))
        return usageError(error);
    // The first comma-separated field of the coding info is read as the number of parts; a text
    // over kMaxParts is refused as a usage error before any folder or modem is opened.
    if (control.GetSMSCodingInfo(request.text).section(QLatin1Char(','), 0, 0).toInt() > kMaxParts)
        return usageError(QStringLiteral("the text is too long for one message (at most %1 parts)").arg(kMaxParts));
    sending::SendSettings settings;
    settings.setControl(settingsOf(control));
    settings.setErrorControl(request.errorControl);
    // fill copies the settings into the request after the error control has been set from the
    // options.
    settings.fill(request);

    // A check-only run stops here with 0: every argument was checked and no lock, store or modem
    // was touched.
    if (run.checkOnly)
        return 0;

    // --- the program folder: lock, databases, a send the last run left ------
    if (parser.isSet(folder))
        setProgramFolder(parser.value(folder));
    const QString dir = programFolder();
    shell::InstanceLock lock(dir);
    const std::unique_ptr<Store> opened = openSendFolder(dir, lock, "varkul-cli send", run.lockHeld);
    // openSendFolder has already printed the reason.
    if (!opened)
        return 1;
    Store& store = *opened;

    GroupListModel* groups = store.ADOQuery1();
    // The unsent-numbers group is listed only when it is the group named, so --group can find it
    // for a resend; for --all or any other group it stays out of the list.
    groups->setIncludeUnsent(request.groupName == store::kUnsentGroupName);
    groups->refresh();
    // Checked once the store is open, since the groups are read from it; a missing group is a
    // usage error with status 2.
    if (request.mode == sending::SendMode::Group && !groups->findByName(request.groupName))
        return usageError(QStringLiteral("there is no group named \"%1\"").arg(request.groupName));

    modem::ModemSession session(&control);
    // Further modems: the same options, each on its own port.
    std::vector<std::unique_ptr<TKylixSMS>> more;
    std::vector<std::unique_ptr<modem::ModemSession>> moreSessions;
    // Index 0 stays with control; each further port gets a control of its own with the same start
    // values and options.
    for (qsizetype i = 1; i < ports.size(); ++i) {
        auto c = std::make_unique<TKylixSMS>();
        c->setRejectIncomingCall(0);
        {
            const sending::ControlSettings defaults;
            c->setSendInterval(defaults.sendInterval.toInt());
            c->setSendRetryTimes(defaults.sendRetryTimes.toInt());
            c->setSendTimeout(defaults.sendTimeout.toInt());
            c->setSMSValidity(defaults.validityIndex + 1);
        }
        applyConnectionOptions(parser, *c, &error);
        // Set after the options so this port replaces the one they gave.
        c->setConnectionParameter(ports.at(i));
        more.push_back(std::move(c));
    }
    // With one port, control keeps the connection parameter the options gave it.
    if (ports.size() > 1)
        control.setConnectionParameter(ports.first());
    // What arrives during the send (receipts, replies, a modem's status
    // reports) is stored as varkul-cli receive stores it, before it is acknowledged.
    Reception reception(store, dir, incoming::kMergeWindowMs, "varkul-cli send");
    // The incoming journal is replayed before any control is attached.
    reception.incoming().replayJournal();
    reception.attach(control);
    for (auto& c : more)
        reception.attach(*c);
    connectSession(session, "varkul-cli send");  // when it fails, the engine says so
    for (auto& c : more) {
        moreSessions.push_back(std::make_unique<modem::ModemSession>(c.get()));
        connectSession(*moreSessions.back(), "varkul-cli send");  // a modem that does not connect is left out
    }
    sending::SenderPool pool;
    // One sender per modem, each with the same --daily-limit; 0 keeps each port's listed limit.
    pool.add(cliSender(control, limit));
    for (auto& c : more)
        pool.add(cliSender(*c, limit));

    ProgressBar bar;
    sending::SendHooks hooks;
    hooks.connected = [&session, &moreSessions] {
        // The new check stands before || so checkLine runs on every session even once one is
        // connected; with any first, the later sessions would go unchecked.
        bool any = session.checkLine() && session.isConnected();
        for (auto& s : moreSessions)
            any = (s->checkLine() && s->isConnected()) || any;
        return any;
    };
    hooks.senderLost = [&bar, &pool](const QString& label, const QString& reason) {
        // pool.size() is read when the hook runs, so only a pool of several modems reports here.
        if (pool.size() < 2)
            return;  // the one modem leaving ends the send, which says so
        bar.end();
        say(QStringLiteral("the modem on %1 left the send: %2").arg(label, reason));
    };
    hooks.senderResting = [&bar](const QString& label) {
        // The bar's line is ended before each message so the text does not run into the drawn bar.
        bar.end();
        say(QStringLiteral("the modem on %1 rests: its SIM reached its daily limit").arg(label));
    };
    if (run.now)
        hooks.stamp = [&run] {
            const SolarDate d = tarikh(run.now->date());
            return sending::Stamp{d.e3(), d.e2(), d.e1(), run.now->time().toString(QStringLiteral("hh:mm"))};
        };
    else
        hooks.stamp = clockOf(settings);
    hooks.message = [&bar, &run](const QString& text) {
        bar.end();
        say(text);
        if (run.summary)
            run.summary->said = text;
    };
    hooks.question = [](const QString&) { return false; };  // no retry question without a window
    // The bar's total is the contact count given with the label; the third value is not used.
    hooks.progressShown = [&bar](const QString& label, qint64 contacts, qint64) { bar.target(label, contacts); };
    hooks.progressSent = [&bar](qint64 sent, qint64) { bar.draw(sent); };
    hooks.progressClosed = [&bar](sending::SendResult) { bar.end(); };
    RecipientLines lines;
    hooks.recipientDone = [&lines](const QString& number, bool sent) { lines.print(number, sent ? "sent" : "failed"); };
    hooks.recipientUnknown = [&lines](const QString& number) { lines.print(number, "unknown"); };
    hooks.recipientBlocked = [&lines](const QString& number) { lines.print(number, "blocked"); };
    const bool forced = parser.isSet(force);
    hooks.sendToBlocked = [forced](const QString& number) {
        if (!forced)
            say(QStringLiteral("%1 is on the block list (it asked not to get messages); nothing was sent "
                               "(--force sends all the same)").arg(number));
        return forced;
    };
    // Why a message's fate is unknown (a dropped line, an answer that could not
    // be read) is said once for each cause.
    QSet<QString> told;
    // Only fates the modem never answered are told, and each error text once, however many
    // recipients it touches.
    auto tellUnanswered = [&bar, &told](const TKylixSMS::SendOutcome& o) {
        if (!o.unanswered || o.error.isEmpty() || told.contains(o.error))
            return;
        told.insert(o.error);
        bar.end();
        say(o.error);
    };
    // Connected on every control, so the causes of all modems share one set.
    QObject::connect(&control, &TKylixSMS::sendDone, tellUnanswered);
    for (auto& c : more)
        QObject::connect(c.get(), &TKylixSMS::sendDone, tellUnanswered);
    sending::SendEngine engine(store, pool, hooks, dir);
    // A SIGINT or SIGTERM asks the engine to cancel; a Cancelled result maps to status 3.
    shell::TerminationSignals termination([&engine] { engine.cancel(); });
    const sending::SendResult result = engine.run(request);
    if (run.summary) {
        // started is false only for a Refused result; nobody marks a date-filtered send that
        // completed with neither a sent nor a failed recipient.
        run.summary->started = result != sending::SendResult::Refused;
        run.summary->nobody = result == sending::SendResult::Completed && request.dateFilter.enabled &&
                              engine.sentCount() == 0 && engine.failedCount() == 0;
        run.summary->sent = engine.sentCount();
        run.summary->failed = engine.failedCount();
    }
    if (pool.size() > 1)
        for (int i = 0; i < pool.size(); ++i)
            say(QStringLiteral("modem %1: %2 sent, %3 failed").arg(pool.label(i)).arg(pool.sent(i)).arg(pool.failed(i)));
    reception.finish();
    // A session is disconnected only while its line still answers; a lost modem is left alone.
    if (session.checkLine())
        session.disconnect();
    for (auto& s : moreSessions)
        if (s->checkLine())
            s->disconnect();
    reception.finish();
    switch (result) {
    case sending::SendResult::Completed:
        // An unknown recipient may not have the message: not every recipient was sent.
        return engine.failedCount() == 0 && engine.unknownCount() == 0 && engine.logStored() ? 0 : 1;
    case sending::SendResult::Cancelled:
        return 3;
    // Refused and every other result give 1.
    default:
        return 1;
    }
}

}  // namespace varkul::cli
