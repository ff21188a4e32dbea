// The sending progress dialog ("Sending ..."): what is being sent, the sent
// count against the contact count, a gauge and a short animation; cancel, or
// cancel and close the program. It stands in for the main window while a
// send runs: showing it hides the main window, closing it brings it back.
// While the send runs (the main window's SendDone false) every close is refused.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace varkul::ui {
class FormMainBase;
}

// The state column of a modem in the sender list.
inline const QString kSenderLeft = QStringLiteral("از ارسال کنار رفت");
inline const QString kSenderRestingText = QStringLiteral("به سقف روزانه رسید");

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // `main`: the window it stands in for, whose send state it reads and sets.
    explicit TForm1(varkul::ui::FormMainBase* main = nullptr, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;  // ": نام گروه در حال ارسال"
    QLabel* Label2 = nullptr;  // ": تعداد پیام ارسال شده"
    QLabel* Label3 = nullptr;  // ": تعداد مخاطبین"
    QLabel* nam = nullptr;     // what is being sent
    QLabel* ted = nullptr;     // sent count
    QLabel* tek = nullptr;     // contact count
    QProgressBar* Gauge2 = nullptr;
    QLabel* Background = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image5 = nullptr;
    QTimer* Timer1 = nullptr;  // 270 ms: the animation
    QPushButton* BitBtn1 = nullptr;  // cancel
    QPushButton* BitBtn2 = nullptr;  // cancel and close the program
    QLineEdit* Edit1 = nullptr;      // takes the focus, outside the visible area
    // How many each modem has sent ("senderList"): shown below the buttons only
    // while a send uses two modems or more; one row a modem.
    QTreeWidget* senderList = nullptr;

    // The send behind the buttons (the window's sender sets them).
    std::function<void()> onCancel;
    std::function<void()> onCancelAndClose;
    // The send waits (true) while the dialog's question is open, and goes on (false).
    std::function<void(bool)> onPause;

    // Display of the engine: the target, then every sent count.
    void showTarget(const QString& label, qint64 contacts, qint64 gaugeMax);
    void showSent(qint64 sent, qint64 gaugePosition);
    // Members skipped because they are on the block list (shown once there is one).
    void showBlocked(qint64 count);
    QLabel* blockedLabel = nullptr;
    // The modems of this send, in the order of their numbers (sender 0 first).
    void showSenders(const QStringList& labels);
    // How many sender `sender` (labelled `label`) has sent so far.
    void setSenderCount(int sender, const QString& label, qint64 sent);
    // A modem that left the send after a failure (it stopped answering or went
    // away; reason in its tooltip): "از ارسال کنار رفت", in red.
    void markSenderOut(const QString& label, const QString& reason);
    // A modem whose SIM reached its daily limit (during the send, or before
    // it): "به سقف روزانه رسید", in blue. It is not out of order.
    void markSenderResting(const QString& label);

    void FormShow();
    void Timer1Timer();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;  // a minimised dialog comes back at once
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Escape: a close request like any other

private:
    void resetDisplay();
    QTreeWidgetItem* senderRow(int sender, const QString& label);
    void markSender(const QString& label, const QString& state, const QString& tip, const QColor& colour);
    void fitSenderList();
    varkul::ui::FormMainBase* main_ = nullptr;
};
