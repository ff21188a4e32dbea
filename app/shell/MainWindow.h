// The main window: navigation tree on the left, page stack on the right,
// header strip over the page stack, status bar along the bottom. Owns the
// modem control, the databases, every timer and the pages of all parts.
#pragma once

#include "ui/FormMainBase.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <functional>

namespace varkul::modem {
class ModemSession;
class ModemBank;
}

class TFormMain : public varkul::ui::FormMainBase {
    Q_OBJECT
public:
    // Builds the window and its pages, then runs the creation step.
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The modem session over KylixSMS: connected state, device information.
    // The connection page shows it; every part that uses the modem is given it.
    varkul::modem::ModemSession* session = nullptr;
    // The further modems ("modems.txt"), each with its own control; the
    // modems page shows them, their events go where the first modem's go.
    varkul::modem::ModemBank* bank = nullptr;

    // --- controls -----------------------------------------------------------
    QLabel* productPanel = nullptr;     // "VARKUL" on a picture, top left
    QTreeWidget* TreeView1 = nullptr;   // navigation tree

    // Controls of other pages that this window's own steps touch. The page
    // set-up (Pages.cpp) points them at the real page's controls.
    QLineEdit* teParameter = nullptr;   // connection page: connection parameter
    QCheckBox* CheckBox1 = nullptr;     // connection page: search the ports
    QWidget* teCallNumber = nullptr;    // SIM credit page: number to call
    QPlainTextEdit* Memo9 = nullptr;    // unsent-numbers page: last operation
    QPlainTextEdit* Memo8 = nullptr;    // unsent-numbers page: message text

    // --- hooks other parts fill in (each may stay empty) ----------------------
    // First showing, step 1: push the four modem options to the control
    // (handlers of cbRejectIncomingCall, cbFlashSMS, cbConcatenatedSMS,
    // cbDeleteAllReport, in that order).
    std::function<void()> pushModemOptions;
    // First showing, step 2: switch the keyboard to the next input language.
    std::function<void()> switchInputLanguage;
    // First showing, step 4: load the start-up password record and, when a
    // password is set, ask for it. Returns false when the entry did not match:
    // the window then closes and the application ends.
    std::function<bool()> checkStartupPassword;
    // Closing: the collected delivery-report list (text of the delivery-report
    // dialog's box); saved to "deliver.txt" when not blank.
    std::function<QString()> deliveryReportText;
    // Closing: store the pending received message (run only while Timer7 runs).
    std::function<void()> sabre;
    // Tree entries "پیامهای ارسال شده" / "پیامهای دریافت شده": close and reopen the
    // grid over `send` / `reci`.
    std::function<void()> reopenSentMessages;
    std::function<void()> reopenReceivedMessages;
    // Page-change step: true opens the unsent-numbers grid over `nosend` (its page
    // became current), false closes it (every page change).
    std::function<void(bool)> showUnsentList;
    // Tree click: stop the embedded browser (only once the web page was shown).
    std::function<void()> stopBrowser;
    // Tree entry "تماس با شرکت": navigate to the maker's contact page.
    std::function<void()> navigateContactPage;
    // Tree entry "در باره  برنامه": start the About animation.
    std::function<void()> startAboutAnimation;
    // Tree entry "به روز رسانی": show the update links dialog modally.
    std::function<void()> showUpdateLinks;

    // --- steps and handlers ----------------------------------------------------
    void FormCreate();
    // Writes today's Solar Hijri day, month and year into e1, e2, e3.
    void tarikh();
    void FormShow();
    void TreeView1Click();
    void PageControl1Change() override;
    void TreeView1MouseEnter();
    void TreeView1MouseLeave();
    void SpeedButton8Click();
    void Timer4Timer();
    void Timer5Timer();
    void Timer6Timer();

    // Selects the tree node whose icon index is `icon` and runs the tree click.
    bool clickTreeIcon(int icon);
    QTreeWidgetItem* treeNode(int icon) const;

    // Set once the window has closed for good (the application then ends).
    bool ended() const { return ended_; }

signals:
    // The window closed for good: the application ends.
    void finished();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildTree();
    void openBranch(QTreeWidgetItem* parent);
    void doTreeAction(int icon);
    // Selects the node of the page shown (none for the home page), its branch open.
    void highlightShownPage();
    void updateClock();
    void closeDatabases();
    void saveDeliveryReports();
    bool ended_ = false;
};

namespace varkul::shell {
// SIGTERM / SIGINT (and so a desktop logout): the main window's orderly close.
// A send under way ends first, as a cancellation, and closes the window after
// it. Without a main window, or once it has ended, the program ends at once.
void closeOnTerminationSignal();
}  // namespace varkul::shell

