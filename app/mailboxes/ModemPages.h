#pragma once
// The phone-memory page (messages held in the phone and on its SIM) and the
// SIM credit page (dialling numbers and service codes, ending them, the
// credit calculator). Both take the modem control and a test of the connected
// state, so the connection can come from wherever it is kept.

#include "ui/Page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <functional>

class TKylixSMS;
class TForm4;

namespace varkul::mailboxes {

extern const QString kNotConnected;  // connect the modem first
extern const QString kReadFailed;    // reading the phone's messages failed
extern const QString kDialFailed;    // both dial attempts refused
extern const QString kEndDone;       // the call or exchange was ended
extern const QString kReadRunning;   // the phone's messages are being read already

class PhoneMemoryPage : public varkul::ui::Page {
    Q_OBJECT
public:
    PhoneMemoryPage(TKylixSMS* control, std::function<bool()> connected, QWidget* parent = nullptr);

    QTableWidget* SMSList = nullptr;
    QPushButton* BitBtn11 = nullptr;  // "انجام عملیات"
    // The wait box shown while the list is read (none when unset or null).
    std::function<TForm4*()> waitBox;

    // Refused while a reading runs (the control lets window events run meanwhile).
    void BitBtn11Click();
    // Rebuilds the list from the control, the parts of a long message as one
    // row; false when an error was raised (the rows read before it are listed).
    bool btnReadAllSMSClick();

    // Column widths at the start; a reading widens a column to its text.
    static constexpr int kStartWidths[8] = {40, 80, 60, 60, 120, 100, 85, 1200};

private:
    void fitColumns();

    TKylixSMS* control_;
    std::function<bool()> connected_;
    bool reading_ = false;
};

class SimCreditPage : public varkul::ui::Page {
    Q_OBJECT
public:
    SimCreditPage(TKylixSMS* control, std::function<bool()> connected, QWidget* parent = nullptr);

    QLineEdit* teCallNumber = nullptr;
    QToolButton* SpeedButton16 = nullptr;  // shows the keypad
    QGroupBox* GroupBox16 = nullptr;       // keypad, hidden at start
    QToolButton* SpeedButton17 = nullptr;  // keypad "X"
    QList<QToolButton*> keys;              // "1" ... "9", "0", "*", "#"
    QPushButton* btnDialCall = nullptr;    // "درخواست عملیات"
    QPushButton* btnEndCall = nullptr;     // "پایان عملیات"
    QToolButton* BitBtn33 = nullptr;       // credit calculator
    // Below the visible area: incoming calls are always rejected.
    QCheckBox* cbRejectIncomingCall = nullptr;

    // Opens the credit calculator dialog modally.
    std::function<void()> openCreditCalculator;

    void keyClick(QChar key);
    void btnDialCallClick();
    void btnEndCallClick();

private:
    TKylixSMS* control_;
    std::function<bool()> connected_;
};

}  // namespace varkul::mailboxes
