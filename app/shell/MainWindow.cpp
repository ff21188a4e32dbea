/*
 * Builds the main window: a navigation tree made from a fixed table whose icon index also serves
 * as each node's key, a table that maps child nodes to pages, and the creation, first-showing,
 * navigation, fade and closing steps. The constructor creates the modem control, session, bank and
 * store, lets createPages fill the hooks, then runs FormCreate to open the store and replay an
 * unfinished send. The first showing queues FormShow, which runs the hooks, splash and password
 * check, then fades the window in. A tree click runs the node's action and then
 * PageControl1Change, and a page switched elsewhere is highlighted in the tree. A close at full
 * opacity starts a fade-out whose last tick closes the window for good and emits finished.
 */
#include "MainWindow.h"

#include "ModemSession.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "SendJournal.h"
#include "SendSettings.h"
#include "SolarHijri.h"
#include "Store.h"
#include "ModemBank.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Pictures.h"
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QTime>

#include <exception>
#include <optional>

using varkul::ui::PageId;

namespace {

// The navigation tree: node text, icon index (also the node's action key),
// and for children the page it shows.
struct TreeEntry {
    const char* text;
    int icon;
    // A true entry starts a new top-level branch, and each false entry after it becomes that
    // branch's child until the next true entry.
    bool parent;
};

// Order matters: buildTree attaches each child to the most recent parent entry above it.
const TreeEntry kTree[] = {
    {"سیستم ارسال", 8, true},
    {"اتصال به سخت افزار", 9, false},
    {"ارسال پیام", 1, false},
    {"شارژ سیم کارت", 15, false},
    {"مودم های دیگر", 26, false},
    {"فهرست مسدود", 27, false},
    {"ارسال زمان بندی شده", 28, false},
    {"جعبه پیامها", 6, true},
    {"پیامهای ارسال شده", 11, false},
    {"پیامهای ارسال نشده", 25, false},
    {"پیامهای دریافت شده", 12, false},
    {"پیامهای داخل تلفن همراه", 21, false},
    {"اطلاعات گروه ها", 4, true},
    {"تعریف گروه ها", 19, false},
    {"ویرایش گروه ها", 0, false},
    {"بانک اطلاعات", 17, true},
    {"پشتیبانی اطلاعات", 7, false},
    {"تنظیمات", 5, true},
    {"تنظیمات برنامه", 14, false},
    {"تنظیمات امنیتی", 23, false},
    {"راهنمای برنامه", 18, true},
    {"نیازهای برنامه", 20, false},
    {"به روز رسانی", 24, false},
    {"تماس با شرکت", 22, false},
    {"در باره  برنامه", 10, false},
};

// The icon index is stored on every item under this role, and treeNode, highlightShownPage and
// TreeView1Click read it back to find the node's action.
constexpr int kIconRole = Qt::UserRole + 1;

// The page each child node shows (the update links node shows a dialog, no page).
struct NodePage {
    int icon;
    PageId page;
};
// Parent icons (8, 6, 4, 17, 5, 18) and the update-links icon 24 are absent here, so pageOfNode
// returns nullopt for them.
const NodePage kNodePages[] = {
    {9, PageId::Connection},       {26, PageId::Modems},          {1, PageId::Sending},
    {15, PageId::SimCredit},       {27, PageId::BlockList},       {11, PageId::SentMessages},
    {25, PageId::UnsentNumbers},   {12, PageId::ReceivedMessages}, {21, PageId::PhoneMemory},
    {19, PageId::DefineGroups},    {0, PageId::EditGroups},       {7, PageId::Backup},
    {14, PageId::ProgramSettings}, {23, PageId::Security},        {20, PageId::Requirements},
    {22, PageId::Web},             {10, PageId::About},           {28, PageId::ScheduledSends},
};

// Linear search in which the first match wins: pageOfNode(11) gives SentMessages, and
// pageOfNode(8) gives nullopt.
std::optional<PageId> pageOfNode(int icon)
{
    for (const NodePage& n : kNodePages)
        if (n.icon == icon)
            return n.page;
    return std::nullopt;
}

QString gregorianText()
{
    return QLocale::system().toString(QDate::currentDate(), QStringLiteral("dddd dd, MMM. yyyy"));
}

// The collected delivery-report list: the text box "Memo1" of the
// delivery-report list dialog.
QString deliveryReportsCollected(const varkul::ui::Windows& windows)
{
    // Form8 is null until AppWindows has made the dialogs, and the empty result then counts as
    // nothing to save.
    if (QWidget* dlg = windows.Form8)
        if (auto* box = dlg->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
            return box->toPlainText();
    return QString();
}

using varkul::ui::guarded;

}  // namespace

TFormMain::TFormMain(QWidget* parent) : FormMainBase(parent)
{
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    productPanel = new QLabel(this);
    productPanel->setObjectName(QStringLiteral("productPanel"));
    productPanel->setGeometry(0, 1, 268, 54);
    // With no picture, the panel falls back to the product name in large bold text.
    const QPixmap product = varkul::ui::picture(QStringLiteral("product"), productPanel->size());
    if (product.isNull()) {
        productPanel->setText(QStringLiteral("VARKUL"));
        productPanel->setAlignment(Qt::AlignCenter);
        productPanel->setFont(varkul::ui::persianFont(20, true));
    } else {
        productPanel->setPixmap(product);
    }

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setGeometry(0, 56, 269, 526);
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setIconSize(QSize(50, 50));
    TreeView1->setIndentation(53);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setFont(varkul::ui::persianFont(10));
    TreeView1->setAnimated(true);
    TreeView1->setUniformRowHeights(true);
    TreeView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TreeView1->header()->setStretchLastSection(true);
    TreeView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    TreeView1->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: #f7fbf7; border: 1px solid #7fa57f; }"
        "QTreeWidget::item { padding: 1px 2px; }"
        "QTreeWidget::item:selected { background: #cfe6cf; }"));
    // Sets the tree's text colour to black before the first hover, matching the Leave state.
    TreeView1MouseLeave();
    buildTree();
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    // A page switched to by a button (reply, resend, forming a group) is highlighted too.
    connect(PageControl1, &QStackedWidget::currentChanged, this, &TFormMain::highlightShownPage);
    // The filter turns Enter and Leave into the colour change and Return or Enter into a click.
    TreeView1->installEventFilter(this);

    PageControl1->installEventFilter(this);
    connect(header->SpeedButton8, &QToolButton::clicked, this, &TFormMain::SpeedButton8Click);
    connect(Timer4, &QTimer::timeout, this, &TFormMain::Timer4Timer);
    connect(Timer5, &QTimer::timeout, this, &TFormMain::Timer5Timer);
    connect(Timer6, &QTimer::timeout, this, &TFormMain::Timer6Timer);

    // Creation order matters: the session takes KylixSMS, and the bank takes both, and createPages
    // hands all of them to the pages.
    KylixSMS = new TKylixSMS(this);
    session = new varkul::modem::ModemSession(KylixSMS, this);
    bank = new varkul::modem::ModemBank(KylixSMS, session, this);
    store = new varkul::Store(this);

    createPages(*this);

    // This default is used only when createPages left the hook empty.
    if (!showUpdateLinks) {
        showUpdateLinks = [this] {
            if (auto* dlg = qobject_cast<QDialog*>(windows.Form5))
                dlg->exec();
        };
    }
    if (!deliveryReportText)
        deliveryReportText = [this] { return deliveryReportsCollected(windows); };

    // Starts almost transparent, and Timer5 raises the opacity after the first showing.
    setAlphaBlendValue(5);
    // Dates at once, so the status bar never shows blanks (the first showing
    // and the clock refresh them).
    updateClock();
    FormCreate();

    // Centre on the desktop.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TFormMain::~TFormMain()
{
    closeDatabases();
}

void TFormMain::buildTree()
{
    QTreeWidgetItem* parentItem = nullptr;
    for (const TreeEntry& e : kTree) {
        // parentItem carries the last parent item, so "ارسال پیام" (icon 1) lands under "سیستم
        // ارسال" (icon 8).
        QTreeWidgetItem* item = e.parent ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(parentItem);
        item->setText(0, QString::fromUtf8(e.text));
        item->setData(0, kIconRole, e.icon);
        item->setIcon(0, varkul::ui::treeIcon(e.icon));
        item->setSizeHint(0, QSize(0, 52));
        if (e.parent)
            parentItem = item;
    }
    // Only the first branch starts open.
    TreeView1->expandItem(TreeView1->topLevelItem(0));
}

QTreeWidgetItem* TFormMain::treeNode(int icon) const
{
    // Walks every item depth-first, parents included, and returns the first match or nullptr.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if ((*it)->data(0, kIconRole).toInt() == icon)
            return *it;
    return nullptr;
}

// Every top-level item not equal to parent is collapsed, so passing a child item would close every
// branch; callers therefore pass the parent.
void TFormMain::openBranch(QTreeWidgetItem* parent)
{
    // One branch open at a time, so the whole tree fits without scrolling.
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = TreeView1->topLevelItem(i);
        top->setExpanded(top == parent);
    }
}

void TFormMain::highlightShownPage()
{
    const PageId shown = currentPage();
    QTreeWidgetItem* current = TreeView1->currentItem();
    // setCurrentItem never emits itemClicked, so the highlighting below reruns no tree action.
    if (current && current->isSelected() && pageOfNode(current->data(0, kIconRole).toInt()) == shown)
        return;  // the node clicked
    QTreeWidgetItem* node = nullptr;
    // Takes the first kNodePages entry for the shown page that has a node in the tree.
    for (const NodePage& n : kNodePages)
        if (n.page == shown && (node = treeNode(n.icon)))
            break;
    if (!node) {
        // The home page has no node.
        TreeView1->setCurrentItem(nullptr);
        TreeView1->clearSelection();
        return;
    }
    TreeView1->setCurrentItem(node);
    openBranch(node->parent() ? node->parent() : node);
}

bool TFormMain::clickTreeIcon(int icon)
{
    QTreeWidgetItem* node = treeNode(icon);
    if (!node)
        return false;
    // setCurrentItem also selects the item, which TreeView1Click requires before it acts.
    TreeView1->setCurrentItem(node);
    openBranch(node->parent() ? node->parent() : node);
    TreeView1Click();
    return true;
}

// ---------------------------------------------------------------------------
// Creation and first showing

void TFormMain::FormCreate()
{
    // File paths below are built by appending names directly to programFolder.
    programFolder = varkul::programFolder();
    setFont(varkul::ui::persianFont(9));
    webVisited = false;

    // A failure is only reported, and creation goes on.
    if (!QDir::setCurrent(programFolder))
        varkul::ui::ShowErrorBox(QStringLiteral("I/O error: %1").arg(QDir::toNativeSeparators(programFolder)), this);

    if (!store->open())
        varkul::ui::ShowMessage(varkul::store::kConnectionFailed, this);

    // Set before the window shows, so showEvent queues FormShow.
    firstShow = true;
    // Enabled from the start: device refresh and clock.
    Timer3->start();
    Timer4->start();

    // The send journal is replayed only when the groups database opened.
    if (store->groupsOpen()) {
        store->ensureUnsentTable();
        // A send the previous run did not finish: its log row and unsent numbers,
        // and one note to the operator on what was recovered.
        QString error;
        varkul::sending::ReplayedSend replayed;
        QString note;
        // The recovery note is written only when positions were replayed; an error is appended on
        // its own line even when the replay returned false.
        if (varkul::sending::replaySendJournal(*store, programFolder, &error, &replayed) && !replayed.pos.isEmpty())
            note = varkul::sending::replayedSendText(replayed);
        if (!error.isEmpty())
            note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + error;
        if (!note.isEmpty())
            varkul::ui::ShowMessage(note, this);
    }
}

void TFormMain::showEvent(QShowEvent* e)
{
    FormMainBase::showEvent(e);
    // Queued, so FormShow runs after the show completes. Extra calls queued by repeated showings
    // find firstShow cleared and return.
    if (firstShow)
        QMetaObject::invokeMethod(this, &TFormMain::FormShow, Qt::QueuedConnection);
}

void TFormMain::FormShow()
{
    // ended_ is checked again after each step because the splash's and the password prompt's modal
    // loops can let the window close meanwhile.
    if (!firstShow || ended_)
        return;
    firstShow = false;  // a second showing during the steps below does nothing

    guarded(pushModemOptions);
    guarded(switchInputLanguage);

    if (TForm3* splash = windows.Form3)
        splash->exec();
    if (ended_)
        return;

    if (checkStartupPassword && !checkStartupPassword()) {
        // The opacity is still 5 here, not 255, so closeEvent takes its immediate path and the
        // application ends without a fade.
        close();
        return;
    }
    if (ended_)
        return;

    header->move(header->x(), 1);
    setCurrentPage(PageId::Home);
    // Fades in from 5 to 255 in steps of 5, which takes 50 ticks.
    Timer5->start();
    updateClock();
}

// The date and time come from the send settings' clock; the status bar shows them.
void TFormMain::tarikh()
{
    sendSettings->tick();
}

void TFormMain::updateClock()
{
    tarikh();
    Label60->setText(gregorianText());
}

// ---------------------------------------------------------------------------
// Navigation

void TFormMain::TreeView1Click()
{
    // These timers stop on every click, even one that then does nothing.
    Timer8->stop();
    Timer9->stop();
    Timer10->stop();
    // The browser is stopped only once the web page has been shown.
    if (webVisited)
        guarded(stopBrowser);
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node || !node->isSelected())
        return;
    doTreeAction(node->data(0, kIconRole).toInt());
    // Runs after every action, even when the page did not change (a parent node or the
    // update-links dialog), so the grids are closed and refreshed on each click.
    PageControl1Change();
}

void TFormMain::doTreeAction(int icon)
{
    // Icon 24 only shows the dialog and changes no page.
    if (icon == 24) {
        guarded(showUpdateLinks);
        return;
    }
    const std::optional<PageId> page = pageOfNode(icon);
    if (!page) {
        // Parent nodes change no page; they open their branch.
        if (QTreeWidgetItem* node = treeNode(icon); node && node->childCount() > 0)
            openBranch(node);
        return;
    }
    setCurrentPage(*page);
    // These follow-ups run after the page switch, so the page they act on is already current.
    switch (icon) {
    case 15:
        if (teCallNumber)
            teCallNumber->setFocus();
        break;
    case 11: guarded(reopenSentMessages); break;
    case 12: guarded(reopenReceivedMessages); break;
    case 22: guarded(navigateContactPage); break;
    case 10: guarded(startAboutAnimation); break;
    default: break;
    }
}

void TFormMain::PageControl1Change()
{
    // Closing the group list closes the pages' member views (clearing their
    // count captions); the unsent list closes too.
    if (showUnsentList)
        showUnsentList(false);
    // Always closed first; reopened only when the groups database is open.
    store->ADOQuery1()->close();
    if (store->groupsOpen())
        store->ADOQuery1()->refresh();

    const PageId page = currentPage();
    if (page == PageId::Web)
        webVisited = true;

    if (page == PageId::Connection) {
        QString error;
        // A saved parameter fills the field and unchecks CheckBox1; with no saved value and no
        // error, the page is left unchanged.
        if (const std::optional<QString> saved = varkul::modem::ModemSession::savedParameter(&error)) {
            if (teParameter)
                teParameter->setText(*saved);
            if (CheckBox1)
                CheckBox1->setChecked(false);
        } else if (!error.isEmpty()) {
            varkul::ui::ShowErrorBox(error, this);  // not a regular file, or too large
        }
    }

    if (page == PageId::UnsentNumbers) {
        const QString pos = programFolder + QStringLiteral("pos.dat");
        const QString lsn = programFolder + QStringLiteral("lsn.dat");
        QString text, error;
        // A missing file leaves the box as it is; a refused one (not a regular file, too large) says why.
        for (const auto& [path, memo] : {std::pair{pos, Memo9}, std::pair{lsn, Memo8}}) {
            if (!memo)
                continue;
            error.clear();
            const varkul::TextFile::Status status = varkul::TextFile::read(path, text, &error);
            if (status == varkul::TextFile::Status::Ok)
                memo->setPlainText(varkul::TextFile::toLf(text));
            else if (status == varkul::TextFile::Status::Failed)
                varkul::ui::ShowErrorBox(error, this);
        }
        // Reopens the list that the first step of this method closed.
        if (showUnsentList)
            showUnsentList(true);
    }
}

void TFormMain::TreeView1MouseEnter()
{
    QPalette pal = TreeView1->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    pal.setColor(QPalette::HighlightedText, Qt::blue);
    TreeView1->setPalette(pal);
}

void TFormMain::TreeView1MouseLeave()
{
    QPalette pal = TreeView1->palette();
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    TreeView1->setPalette(pal);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == TreeView1) {
        // Enter and Leave fall through to the base filter, so they are not consumed here.
        if (e->type() == QEvent::Enter)
            TreeView1MouseEnter();
        else if (e->type() == QEvent::Leave)
            TreeView1MouseLeave();
        // Enter on a node opens its page as a click does.
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                TreeView1Click();
                return true;
            }
        }
    } else if (watched == PageControl1) {
        // While the page stack itself has the focus every key is swallowed,
        // so the keyboard cannot switch pages.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
    }
    return FormMainBase::eventFilter(watched, e);
}

void TFormMain::SpeedButton8Click()
{
    showMinimized();
}

// ---------------------------------------------------------------------------
// Timers

void TFormMain::Timer4Timer()
{
    updateClock();
}

void TFormMain::Timer5Timer()
{
    // Starting at 5, the steps reach exactly 255 after 50 ticks, so the equality test ends the
    // fade.
    if (alphaBlendValue() == 255)
        Timer5->stop();
    else
        setAlphaBlendValue(alphaBlendValue() + 5);
}

void TFormMain::Timer6Timer()
{
    // Counts down from 255 in steps of 5 to 5 in 50 ticks. At 5 the window closes, and because 5
    // is not 255, closeEvent accepts the close.
    if (alphaBlendValue() >= 6) {
        setAlphaBlendValue(alphaBlendValue() - 5);
    } else {
        Timer6->stop();
        close();
    }
}

// ---------------------------------------------------------------------------
// Closing

void TFormMain::closeEvent(QCloseEvent* e)
{
    // A send under way ends first (as a cancellation); it closes the window then.
    if (endSendAndClose && endSendAndClose()) {
        e->ignore();
        return;
    }
    if (finishCopyAndClose && finishCopyAndClose()) {
        e->ignore();
        return;
    }
    // The first close at full opacity ignores the event and starts the fade-out. A close during a
    // fade-in or fade-out, with the opacity below 255, ends the window at once.
    if (alphaBlendValue() == 255) {
        saveDeliveryReports();
        e->ignore();
        Timer6->start();
        Timer1->stop();
        Timer3->stop();
        Timer4->stop();
        Timer5->stop();
        // sabre runs only while Timer7 is still active; it is stopped right after.
        if (Timer7->isActive())
            guarded(sabre);
        Timer7->stop();
        closeDatabases();
        return;
    }
    closeDatabases();
    e->accept();
    // ended_ makes sure finished is emitted once, even if more closes arrive.
    if (!ended_) {
        ended_ = true;
        emit finished();
    }
}

void TFormMain::saveDeliveryReports()
{
    if (!deliveryReportText)
        return;
    const QString text = deliveryReportText();
    // A list that is blank after trimming leaves deliver.txt untouched.
    if (text.trimmed().isEmpty())
        return;
    QString error;
    const QString file = programFolder + QStringLiteral("deliver.txt");
    if (varkul::TextFile::write(file, text, &error) != varkul::TextFile::Status::Ok)
        varkul::ui::ShowErrorBox(error, this);
}

void TFormMain::closeDatabases()
{
    if (store)
        store->close();
}

void varkul::shell::closeOnTerminationSignal()
{
    TFormMain* main = nullptr;
    // The last main window among the top-level widgets is the one taken.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TFormMain*>(w))
            main = m;
    if (main)
        main->close();
    // When close only starts the fade-out, ended is still false, so the application is not exited
    // here; finished follows when the fade ends.
    if (!main || main->ended())
        QCoreApplication::exit(0);
}
