// Timed run of the group pages with a large group: fills a group with N members
// and prints the time to choose it on the define-groups page (grid shown with
// its count caption), to add one more member through the add button, the
// memory held with the grid open, and what the next-member-number query costs.
//
//   varkul-bench-contacts [N ...]        default: 1000 100000
//   varkul-bench-contacts --shot DIR     also saves pictures of both pages

#include "BenchSupport.h"
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "Store.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::ms;
using bench::rssKb;
using bench::settle;

void makeGroupsDatabase(const QString& folder)
{
    {
        // A named connection of its own, left in an inner block so that no QSqlDatabase object
        // still refers to it when removeDatabase runs.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        raw.setDatabaseName(folder + QStringLiteral("/varks.dll"));
        raw.open();
        // Only the groups table is made here; Store then opens this folder and adds group tables
        // through createGroup.
        QSqlQuery(raw).exec(QStringLiteral("create table groups (code integer, gname varchar(50), gcode varchar(50))"));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
}

void fill(varkul::Store& store, const QString& table, int n)
{
    QSqlDatabase db = store.ADOConnection1();
    db.transaction();
    QSqlQuery q(db);
    // All rows go in one transaction through one prepared statement, rebinding six values per row.
    q.prepare(QStringLiteral("insert into \"%1\" (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)").arg(table));
    for (int i = 1; i <= n; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("سرکارخانم مریم %1").arg(i));
        q.addBindValue(QStringLiteral("احمدی"));
        q.addBindValue(QStringLiteral("0912%1").arg(i, 7, 10, QLatin1Char('0')));
        // The fifth column is two zero-padded numbers taken from i: i = 1 gives 02/02, i = 11
        // gives 12/12; the sixth is left null.
        q.addBindValue(QStringLiteral("%1/%2").arg(i % 12 + 1, 2, 10, QLatin1Char('0')).arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        q.addBindValue(QVariant());
        q.exec();
    }
    db.commit();
}

// Median of `runs` timings of `f`, in microseconds.
template <typename F>
double medianUs(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e3);
    }
    std::sort(t.begin(), t.end());
    // For an odd run count this is the middle value (index 12 of 25); for an even count it is the
    // upper of the two middle ones.
    return t[t.size() / 2];
}

void run(int n, const QString& shots)
{
    QTemporaryDir dir;
    makeGroupsDatabase(dir.path());
    varkul::Store store(dir.path());
    store.openGroups();
    store.ensureUnsentTable();
    varkul::Group group;
    store.createGroup(QStringLiteral("گروه بزرگ"), &group);
    fill(store, group.gcode, n);
    // The same members in a table made the old way, without the id index.
    QSqlQuery(store.ADOConnection1())
        .exec(QStringLiteral("create table \"900\" as select * from \"%1\"").arg(group.gcode));
    // Rereads the groups so the new group can be found by rowOfName below.
    store.ADOQuery1()->refresh();

    varkul::ui::BoxRecorder boxes;  // answers every message box
    auto page = std::make_unique<contacts::DefineGroupsPage>(store);
    page->show();
    settle(page.get());
    // Sampled after the empty page has painted, as the baseline that the grid's memory figures are
    // measured from.
    const long rssBefore = rssKb();

    // The combo selection is made before the clock starts; only the button click and the repaint
    // are timed.
    page->DBLookupComboBox3->setCurrentIndex(store.ADOQuery1()->rowOfName(group.gname));
    QElapsedTimer t;
    t.start();
    page->BitBtn8->click();
    settle(page.get());
    const double chooseMs = ms(t);
    const long rssOpen = rssKb();

    // Scrolling through the whole grid reads every page of rows.
    page->DBGrid1->scrollToBottom();
    QElapsedTimer s;
    s.start();
    // Fetches the remaining rows in batches until the model has none left, so the next memory
    // figure holds every row.
    while (page->ADOTable1->canFetchMore())
        page->ADOTable1->fetchMore();
    settle(page.get());
    const double scrollMs = ms(s);
    const long rssScrolled = rssKb();

    // Each call stores the same number again; every stored member shows the MemberStored message.
    auto addOne = [&] {
        page->Edit7->setText(QStringLiteral("09351234567"));
        page->BitBtn3->click();
    };
    t.restart();
    addOne();
    settle(page.get());
    const double addMs = ms(t);
    const double addMedianUs = medianUs(25, addOne);
    // 26 messages are expected: the single timed add plus the 25 calls inside the median.
    const bool ok = boxes.texts().count(contacts::msg::MemberStored) == 26;

    // nextMemberId is set against a max(id+1) scan of table "900", which holds the same rows
    // without the index because create table … as select copies rows only.
    const double nextIdUs = medianUs(25, [&] { store.nextMemberId(group.gcode); });
    QSqlQuery scan(store.ADOConnection1());
    const double fullScanUs = medianUs(5, [&] {
        scan.exec(QStringLiteral("select max(id+1) as mx from \"900\""));
        scan.next();
        // finish releases the result so each run executes the query afresh.
        scan.finish();
    });

    std::printf("members %7d | choose group %7.1f ms | add one member %6.1f ms (median of 25: %6.2f ms)%s\n", n,
                chooseMs, addMs, addMedianUs / 1000, ok ? "" : " [add failed]");
    std::printf("                | memory: %ld kB before, %ld kB with the grid open (+%ld kB), "
                "%ld kB after scrolling to the end (+%ld kB, %.0f ms)\n",
                rssBefore, rssOpen, rssOpen - rssBefore, rssScrolled, rssScrolled - rssBefore, scrollMs);
    std::printf("                | next member number: %.1f us from the id index; max(id+1) over a table "
                "without the index: %.1f us\n",
                nextIdUs, fullScanUs);
    std::printf("                | caption: %s\n", qPrintable(page->Label46->text()));

    // A group whose table was made before tables got the id index: its first
    // choice builds the index, later ones find it.
    QSqlQuery(store.ADOConnection1())
        .exec(QStringLiteral("insert into groups (code, gname, gcode) values (900, 'old', '900')"));
    // The refresh lets the combo box list the group "old", whose table is the unindexed copy
    // "900".
    store.ADOQuery1()->refresh();
    page->DBLookupComboBox3->setCurrentIndex(store.ADOQuery1()->rowOfName(QStringLiteral("old")));
    t.restart();
    // The first click finds no id index on "900" and builds it; the second click is timed on its
    // own and finds it.
    page->BitBtn8->click();
    settle(page.get());
    const double firstOld = ms(t);
    t.restart();
    page->BitBtn8->click();
    settle(page.get());
    std::printf("                | choose an older group (no id index yet): first %.1f ms (builds the index), "
                "then %.1f ms\n",
                firstOld, ms(t));

    // Pictures are taken only with --shot; the define page is freed before the edit page is made.
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        page->grab().save(shots + QStringLiteral("/define-groups-%1.png").arg(n));
        page.reset();
        auto edit = std::make_unique<contacts::EditGroupsPage>(store);
        edit->show();
        // Both combo boxes of the edit page get the large group before BitBtn6 is clicked and the
        // page is captured.
        edit->DBLookupComboBox2->setCurrentIndex(store.ADOQuery1()->rowOfName(group.gname));
        edit->DBLookupComboBox4->setCurrentIndex(store.ADOQuery1()->rowOfName(group.gname));
        edit->BitBtn6->click();
        settle(edit.get());
        edit->grab().save(shots + QStringLiteral("/edit-groups-%1.png").arg(n));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    QString shots;
    std::vector<int> sizes;
    const QStringList args = app.arguments().mid(1);
    // --shot takes the next argument as the picture folder; any positive number is a group size,
    // and anything else is skipped.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--shot") && i + 1 < args.size())
            shots = args[++i];
        else if (args[i].toInt() > 0)
            sizes.push_back(args[i].toInt());
    }
    // With no sizes given, 1,000 and then 100,000 members are run.
    if (sizes.empty())
        sizes = {1000, 100000};
    // Each size gets its own temporary folder, database and pages inside run.
    for (int n : sizes)
        run(n, shots);
    return 0;
}
