#include "WindowSend.h"

#include "Store.h"
#include "SenderBuilder.h"
#include "SendProgressDialog.h"
#include "SendSettings.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Page.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

namespace varkul::sending {

namespace {
void clearBox(QWidget* owner, const char* name)
{
    if (owner)
        if (auto* box = owner->findChild<QPlainTextEdit*>(QLatin1String(name)))
            box->clear();
}
}  // namespace

WindowSend::WindowSend(ui::FormMainBase& main, TForm1& dialog) : QObject(&dialog), main_(main), dialog_(dialog)
{
    connected = [this] {
        QWidget* page = main_.page(ui::PageId::Connection);
        auto* button = page ? page->findChild<QAbstractButton*>(QStringLiteral("btnConnect")) : nullptr;
        return button && !button->isEnabled();
    };
    unsentCleared = [this] {
        clearBox(&main_, "Memo8");
        clearBox(&main_, "Memo9");
        if (main_.store)
            main_.store->ADOQuery1()->setIncludeUnsent(false);
    };
    clearDeliveryReports = [this] { clearBox(main_.windows.Form8, "Memo1"); };
    pool_ = std::make_unique<SenderPool>();
    engine_ = std::make_unique<SendEngine>(*main_.store, *pool_, hooks(), main_.store->folder());
    dialog_.onCancel = [this] { engine_->cancel(); };
    dialog_.onPause = [this](bool paused) { engine_->setPaused(paused); };
    // The operator chose to close the program: the send ends as a cancellation
    // and the program closes, without a box waiting for an answer first.
    dialog_.onCancelAndClose = [this] {
        closing_ = true;
        engine_->cancel();
        closeAfterSend_ = true;
        if (!engine_->isRunning())
            main_.close();
    };
    // SIGTERM, a logout or the window's close during a send: the send ends as a
    // cancellation (log "انصراف", the members not reached listed), without boxes
    // nobody would answer, and the window closes after it. Once the send is past
    // its recipients (its log row stored) the close goes on as usual.
    main_.endSendAndClose = [this] {
        if (!engine_->isRunning() || engine_->SendDone())
            return false;
        closing_ = true;
        closeAfterSend_ = true;
        main_.CancelRequested = true;
        engine_->cancel();
        return true;
    };
}

WindowSend::~WindowSend()
{
    dialog_.onCancel = nullptr;
    dialog_.onPause = nullptr;
    dialog_.onCancelAndClose = nullptr;
    main_.endSendAndClose = nullptr;
}

void WindowSend::bringMainBack()
{
    if (main_.isMinimized())
        main_.setWindowState(main_.windowState() & ~Qt::WindowMinimized);
    main_.show();
    main_.raise();
    main_.activateWindow();
}

SendHooks WindowSend::hooks()
{
    SendHooks h;
    h.connected = [this] { return connected && connected(); };
    // The date and time the status bar shows.
    h.stamp = [this] { return main_.sendSettings->stamp(); };
    h.message = [this](const QString& text) {
        if (!closing_)
            ui::ShowMessage(text, dialog_.isVisible() ? static_cast<QWidget*>(&dialog_) : &main_);
    };
    h.senderSent = [this](int sender, const QString& label, qint64 sent) {
        dialog_.setSenderCount(sender, label, sent);
    };
    h.senderResting = [this](const QString& label) { dialog_.markSenderResting(label); };
    // A modem of several left the send; the others go on. (The one modem of a
    // send that leaves ends it, and the send's own message says so.)
    h.senderLost = [this](const QString& label, const QString& reason) {
        dialog_.markSenderOut(label, reason);
        if (!closing_ && pool_->size() > 1)
            ui::ShowMessage(msg::kSenderLost + QLatin1Char('\n') + label,
                            dialog_.isVisible() ? static_cast<QWidget*>(&dialog_) : &main_);
    };
    h.question = [this](const QString& text) {
        return !closing_ && ui::AskOkCancel(text, dialog_.isVisible() ? static_cast<QWidget*>(&dialog_) : &main_);
    };
    h.stopDeviceRefresh = [this] { main_.Timer3->stop(); };
    h.startDeviceRefresh = [this] { main_.Timer3->start(); };
    h.clearDeliveryReports = [this] {
        if (clearDeliveryReports)
            clearDeliveryReports();
    };
    h.showConnectionPage = [this] {
        main_.setCurrentPage(ui::PageId::Connection);
        main_.PageControl1Change();
    };
    h.showUnsentPage = [this] {
        main_.setCurrentPage(ui::PageId::UnsentNumbers);
        main_.PageControl1Change();
    };
    h.unsentCleared = [this] {
        if (unsentCleared)
            unsentCleared();
    };
    h.editorText = [this](const QString& text) {
        if (editorText)
            editorText(text);
    };
    h.progressShown = [this](const QString& label, qint64 contacts, qint64 gaugeMax) {
        dialog_.showTarget(label, contacts, gaugeMax);
    };
    h.progressSent = [this](qint64 sent, qint64 position) {
        main_.SendText = engine_->SendText();
        dialog_.showSent(sent, position);
    };
    // The block list: skipped members are counted apart; a one-number send to
    // a blocked number asks first.
    h.recipientBlocked = [this](const QString&) { dialog_.showBlocked(engine_->blockedCount()); };
    h.sendToBlocked = [this](const QString& number) {
        return !closing_
               && ui::AskOkCancel(QChar(0x2066) + number + QChar(0x2069) + QLatin1Char('\n') + msg::kBlockedNumber,
                                  &main_);
    };
    h.progressClosed = [this](SendResult) {
        main_.SendDone = true;
        main_.SendOk = engine_->SendOk();
        if (dialog_.isVisible())
            dialog_.close();
        bringMainBack();
    };
    return h;
}

void WindowSend::prepareSenders()
{
    QList<std::shared_ptr<Sender>> list;
    if (senders)
        list = senders();
    else if (main_.KylixSMS)
        list << buildSender(*main_.KylixSMS, {});
    pool_->release();
    QStringList labels;
    for (std::shared_ptr<Sender>& s : list) {
        labels << s->label();
        pool_->add(std::move(s));
    }
    // One modem: the dialog as ever; several: each one's count.
    dialog_.showSenders(labels.size() > 1 ? labels : QStringList{});
}

SendResult WindowSend::send(const SendRequest& request)
{
    if (engine_->isRunning())
        return SendResult::Refused;
    prepareSenders();
    main_.CancelRequested = false;
    main_.SendDone = false;
    main_.SendOk = true;
    closeAfterSend_ = closing_ = false;
    const SendResult result = engine_->run(request);
    pool_->release();  // the modems are free again
    main_.SendDone = true;
    main_.SendOk = engine_->SendOk();
    main_.SendText = engine_->SendText();
    main_.CancelRequested = engine_->CancelRequested();
    // However the send ended, the dialog is gone and the window is back.
    if (dialog_.isVisible())
        dialog_.close();
    if (!main_.isVisible() || main_.isMinimized())
        bringMainBack();
    if (closeAfterSend_)
        main_.close();
    closing_ = false;
    return result;
}

}  // namespace varkul::sending
