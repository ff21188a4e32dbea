// The sending page: the message editor (text memo with its length and coding
// indicator, name placeholder, alignment, colours, font size, save and load)
// and the send controls (the four send modes, the date filter switch, the
// delivery-report, flash and error-control options, Send and clear).
//
// Pressing Send fills a SendRequest from the page, the date filter dialog and
// the settings boxes of the modem options, and hands it to sendRequested.
#pragma once

#include "SendRequest.h"
#include "ui/Page.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <optional>
#include <vector>

class TForm7;
namespace varkul::ui {
class FormMainBase;
}
namespace varkul::modem {
class ModemOptions;
}

namespace varkul::sending {

// Messages of the page.
extern const QString kPlaceholderTaken;     // "**" is already in the text
extern const QString kPlaceholderInserted;  // "**" was inserted
extern const QString kRangeMissing;         // a range bound is empty
extern const QString kRangeNotNumber;       // a range bound is not a 64-bit whole number

// The name placeholder.
inline const QString kPlaceholder = QStringLiteral("**");

// Entries of the text-colour list and the colour each sets.
struct TextColour {
    const char* name;
    QColor colour;
};
const std::vector<TextColour>& textColours();

class SendingPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // Uses the main window's modem control (indicator) and shared group list;
    // binds its flash and delivery-report boxes to options and reads the send
    // parameters from the boxes options holds (options may be null).
    SendingPage(varkul::ui::FormMainBase& main, varkul::modem::ModemOptions* options, QWidget* parent = nullptr);

    // --- message editor ("متن پيام") --------------------------------------------
    QGroupBox* GroupBox3 = nullptr;
    QToolButton* SpeedButton3 = nullptr;   // clear
    QToolButton* SpeedButton1 = nullptr;   // save
    QToolButton* SpeedButton2 = nullptr;   // load
    QToolButton* SpeedButton14 = nullptr;  // insert the name placeholder
    QToolButton* SpeedButton5 = nullptr;   // align left
    QToolButton* SpeedButton6 = nullptr;   // centre
    QToolButton* SpeedButton7 = nullptr;   // align right
    QToolButton* SpeedButton4 = nullptr;   // background colour
    QComboBox* ComboBox1 = nullptr;        // font size, "Font Size" at start
    QComboBox* ComboBox2 = nullptr;        // text colour, "Text Color" at start
    QTextEdit* tmSMSText = nullptr;
    QLabel* tlSMSCoding = nullptr;         // "count,limit,coding"
    QLineEdit* Edit16 = nullptr;           // hidden, holds the placeholder "**"

    // --- recipients ------------------------------------------------------------------
    QGroupBox* GroupBox4 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // one number
    QRadioButton* RadioButton2 = nullptr;  // one group
    QRadioButton* RadioButton3 = nullptr;  // all groups
    QRadioButton* RadioButton5 = nullptr;  // a range of numbers
    QLineEdit* teSMSNumber = nullptr;
    QComboBox* DBLookupComboBox1 = nullptr;  // the shared group list
    QLineEdit* Edit1 = nullptr;            // read-only "Send  To  All"
    QLineEdit* Edit2 = nullptr;            // range start
    QLineEdit* Edit3 = nullptr;            // range end

    // --- date filter switch (group modes only) -----------------------------------
    QGroupBox* GroupBox14 = nullptr;
    QCheckBox* CheckBox6 = nullptr;        // filter on
    QLabel* Label85 = nullptr;             // "فیلتر تاریخ فعال گردد"; a click toggles CheckBox6
    // Kind confirmed last in the date filter dialog (RadioButton6 / RadioButton7).
    DateKind filterKind = DateKind::Birthday;

    // --- options and buttons ---------------------------------------------------------
    QCheckBox* cbRequestReport = nullptr;
    QRadioButton* cbFlashSMS = nullptr;    // show on the recipient's screen
    QRadioButton* RadioButton4 = nullptr;  // into the recipient's inbox, chosen at start
    QCheckBox* CheckBox7 = nullptr;        // error control, ticked
    QSlider* TrackBar1 = nullptr;          // tolerance 1..20, 8
    QPushButton* BitBtn2 = nullptr;        // Send
    QPushButton* BitBtn1 = nullptr;        // clear

    // --- hooks ---------------------------------------------------------------------------
    // Receives the request of every press of Send that passed the page's checks.
    std::function<void(const SendRequest&)> sendRequested;
    // "زمان بندی" beside Send: the page's request, to be sent later.
    QPushButton* btnSchedule = nullptr;
    std::function<void(const SendRequest&)> scheduleRequested;
    // File and colour choosers; empty: the system dialogs. A chooser returns
    // an empty path / nullopt when the operator cancels.
    std::function<QString(bool save)> chooseFile;
    std::function<std::optional<QColor>(const QColor& current)> chooseColour;
    // The date filter dialog; null: the application's TForm7 (the main window's windows.Form7).
    TForm7* dateFilterDialog = nullptr;

    // --- the message text -------------------------------------------------------------
    // The memo's text, lines separated by CR LF.
    QString messageText() const;
    void setMessageText(const QString& text);

    SendMode mode() const;
    // Selects a mode as its radio button does (the click handler runs on change).
    void selectMode(SendMode mode);
    // One-number mode with this number (a reply, a resend to a number).
    void sendToNumber(const QString& number);
    // Group mode with the group of this name shown in the picker; false (and
    // nothing changed) when the picker does not list it.
    bool sendToGroup(const QString& name);

    // The request a press of Send hands on, from the controls as they stand.
    SendRequest request() const;

    // --- handlers ------------------------------------------------------------------------
    void tmSMSTextChange();
    void SpeedButton3Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton14Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton4Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void BitBtn2Click();
    void BitBtn1Click();
    void CheckBox6Click();
    void Label85Click();
    void CheckBox7Click();
    // Key filters; true: the key is discarded.
    bool teSMSNumberKeyPress(const QKeyEvent* key);
    bool Edit2KeyPress(const QKeyEvent* key);
    bool Edit3KeyPress(const QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindSettings();
    void buildEditor();
    void buildRecipients();
    void buildOptions();
    void setAlignment(Qt::Alignment alignment);
    void modeChanged();
    TForm7* filterDialog() const;
    QString chosenFile(bool save);

    varkul::ui::FormMainBase& main_;
    varkul::modem::ModemOptions* options_;
};

}  // namespace varkul::sending
