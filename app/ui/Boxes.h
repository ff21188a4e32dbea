// The application's message boxes. Every failure, refusal and success note is
// a Persian text in a plain box with one OK button (ShowMessage); questions
// are boxes without icon with OK and Cancel, and only OK goes on
// (AskOkCancel); MessageDlgTitle is the titled box of the main window.
//
// Tests never see a modal box: install a BoxHook (or a BoxRecorder) and every
// box is passed to it instead of being shown.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace varkul::ui {

enum class BoxKind { Message, Question, Titled, Error };

struct BoxRequest {
    BoxKind kind = BoxKind::Message;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    int helpContext = 0;
};

// Answers a box instead of showing it; returns the button "pressed".
using BoxHook = std::function<QMessageBox::StandardButton(const BoxRequest&)>;

// Installs (or, with an empty hook, removes) the hook; returns the old one.
BoxHook setBoxHook(BoxHook hook);

// Plain message box: the text, one OK button, caption "Varkul".
void ShowMessage(const QString& text, QWidget* parent = nullptr);

// Question without icon, OK and Cancel; true only when OK was pressed.
bool AskOkCancel(const QString& text, QWidget* parent = nullptr);

// The toolkit's standard error box (critical icon, OK), for errors a handler
// does not catch itself.
void ShowErrorBox(const QString& text, QWidget* parent = nullptr);

// Runs a step; an error it raises is shown in the standard error box and does
// not stop the caller (event handlers of the modem control and hooks).
void guarded(const std::function<void()>& step, QWidget* parent = nullptr);

// Titled message box: no icon, the given buttons, caption := title, centred
// on the screen, modal. Returns the pressed button. The help context is kept
// on the box (property "helpContext"); there is no help file.
QMessageBox::StandardButton MessageDlgTitle(const QString& title, const QString& message,
                                            QMessageBox::StandardButtons buttons,
                                            int helpContext = 0, QWidget* parent = nullptr);

// Test helper: while alive, records every box and answers it with `answer`
// (Ok by default; Cancel makes every question decline).
class BoxRecorder {
public:
    explicit BoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    const QList<BoxRequest>& boxes() const { return boxes_; }
    QStringList texts() const;
    void clear() { boxes_.clear(); }

private:
    QMessageBox::StandardButton answer_;
    QList<BoxRequest> boxes_;
    BoxHook previous_;
};

}  // namespace varkul::ui
