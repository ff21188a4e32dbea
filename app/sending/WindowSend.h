// The send as the main window runs it: the engine with the progress dialog
// TForm1, the window's message boxes, its device-refresh timer Timer3, its
// send state (CancelRequested, SendDone, SendOk, SendText) and its pages.
// The sending page builds a SendRequest and calls send(). It lives as a
// child of the dialog.
#pragma once

#include "SendEngine.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class TForm1;

namespace varkul::ui {
class FormMainBase;
}

namespace varkul::sending {

class WindowSend : public QObject {
    Q_OBJECT
public:
    WindowSend(ui::FormMainBase& main, TForm1& dialog);
    ~WindowSend() override;

    // One press of Send. Returns how it ended; the window is back afterwards
    // (closed, when the operator chose to cancel and close the program).
    SendResult send(const SendRequest& request);
    SendEngine& engine() { return *engine_; }

    // --- seams (defaults in brackets) ----------------------------------------
    // Is the modem connected [the connection page's btnConnect is disabled].
    std::function<bool()> connected;
    // The editor shows this text (an empty editor is sent as " ") [nothing].
    std::function<void(const QString&)> editorText;
    // The unsent-numbers list was emptied [the page's boxes Memo8 and Memo9 are
    // emptied and the group list goes back to its normal form].
    std::function<void()> unsentCleared;
    // Empties the delivery-report list [the box Memo1 of the list dialog].
    std::function<void()> clearDeliveryReports;
    // The senders of the next send, from the builder (SenderBuilder.h), the
    // first modem first [the main window's control alone, without pacing].
    // With two or more the send goes through all of them side by side and
    // the progress dialog shows each one's count. The send holds them until
    // it ends.
    std::function<QList<std::shared_ptr<Sender>>()> senders;

private:
    SendHooks hooks();

    // The main window shown again, not minimised, in front.
    void bringMainBack();
    // The senders of this send into the pool.
    void prepareSenders();

    ui::FormMainBase& main_;
    TForm1& dialog_;
    std::unique_ptr<SenderPool> pool_;  // the senders of the send under way (empty between sends)
    std::unique_ptr<SendEngine> engine_;
    bool closeAfterSend_ = false;
    bool closing_ = false;  // closed by the window system or a signal: nobody answers boxes
};

}  // namespace varkul::sending
