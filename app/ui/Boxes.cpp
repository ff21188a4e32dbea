/*
 * Sends every message box of the application through one private run(): if a BoxHook is installed,
 * it answers the request and nothing is shown; otherwise a modal QMessageBox with plain text is
 * built, widened to fit its title, placed and run. The public box functions differ only in kind,
 * caption, buttons, icon, and whether the box is centred on the screen or over the parent's
 * window. BoxRecorder installs a recording hook for its lifetime and puts the previous hook back
 * when destroyed, so recorders can nest. guarded turns an exception from a step into an error box.
 */
#include "Boxes.h"

#include "Look.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace varkul::ui {

namespace {

// A function-local static, made on first use and shared by setBoxHook and run; while it is empty,
// boxes are really shown.
BoxHook& hook()
{
    static BoxHook h;
    return h;
}

// Falls back to the fixed caption when the application name is empty, for example before setupLook
// has set it.
QString appCaption()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Varkul") : name;
}

void centreOnScreen(QWidget& box)
{
    // Sizes the box first, because the centring below needs its final width and height.
    box.adjustSize();
    QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the box keeps the position the toolkit gives it.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
}

// A box with a shown parent opens centred on the parent's window, at a position the
// program sets: left to the window manager, a box over a frameless window (the
// password prompt) may open at a corner of the screen.
void centreOver(QWidget& box, const QWidget* parent)
{
    const QWidget* over = parent->window();
    box.adjustSize();
    QPoint topLeft = over->frameGeometry().center() - QPoint(box.width() / 2, box.height() / 2);
    if (QScreen* screen = over->screen()) {
        const QRect area = screen->availableGeometry();
        // std::max keeps clamp's upper bound from falling below its lower bound when the box is
        // wider than the screen area. Example: area x 0..1919 and a 400-wide box gives the range
        // 0..1520, so a parent centred at x 100 gives -100, which is clamped to 0.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - box.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - box.height())));
    }
    box.move(topLeft);
}

// Makes the box at least as wide as its title needs in the title bar, beside the
// window's icon and buttons, so that a short message never cuts its title.
void fitTitle(QMessageBox& box)
{
    // Works only while the box's layout is a grid. The spacer goes into a new row spanning all
    // columns: a title 140 px wide asks for at least 300 px.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    constexpr int kTitleBarExtras = 160;  // window icon, close button, margins
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QMessageBox::StandardButton run(const BoxRequest& req, QMessageBox::Icon icon, QWidget* parent,
                                bool centre)
{
    // The hook gets the request unchanged, with the text not yet passed through isolateNumbers.
    if (hook())
        return hook()(req);
    // isolateNumbers keeps "+digits" runs left to right inside Persian text. PlainText stops a
    // text that looks like markup from being rendered as rich text.
    QMessageBox box(icon, req.title, isolateNumbers(req.text), req.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    fitTitle(box);
    box.setProperty("helpContext", req.helpContext);
    // Escape is tied to Cancel only when the box has that button.
    if (req.buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    // Only MessageDlgTitle asks for screen centring. The other boxes are centred over the parent
    // only when its window is shown; otherwise placement is left to the toolkit.
    if (centre)
        centreOnScreen(box);
    else if (parent && parent->window()->isVisible())
        centreOver(box, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

BoxHook setBoxHook(BoxHook h)
{
    // Moves the current hook out before installing the new one, so the caller can put it back
    // later; an empty h removes hooking.
    BoxHook old = std::move(hook());
    hook() = std::move(h);
    return old;
}

void ShowMessage(const QString& text, QWidget* parent)
{
    run({BoxKind::Message, appCaption(), text, QMessageBox::Ok, 0}, QMessageBox::NoIcon, parent, false);
}

bool AskOkCancel(const QString& text, QWidget* parent)
{
    // Only an exact Ok counts: Cancel, Escape, or a hook that answers anything else all give
    // false.
    return run({BoxKind::Question, appCaption(), text, QMessageBox::Ok | QMessageBox::Cancel, 0},
               QMessageBox::NoIcon, parent, false)
           == QMessageBox::Ok;
}

void ShowErrorBox(const QString& text, QWidget* parent)
{
    run({BoxKind::Error, appCaption(), text, QMessageBox::Ok, 0}, QMessageBox::Critical, parent, false);
}

QMessageBox::StandardButton MessageDlgTitle(const QString& title, const QString& message,
                                            QMessageBox::StandardButtons buttons, int helpContext,
                                            QWidget* parent)
{
    return run({BoxKind::Titled, title, message, buttons, helpContext}, QMessageBox::NoIcon, parent, true);
}

BoxRecorder::BoxRecorder(QMessageBox::StandardButton answer) : answer_(answer)
{
    // The hook records every request and never calls the previous hook. It answers answer_ only
    // when the box offers it, otherwise Ok: with answer_ Cancel, AskOkCancel gets Cancel (false),
    // while ShowMessage, which has only Ok, still gets Ok.
    previous_ = setBoxHook([this](const BoxRequest& req) {
        boxes_.append(req);
        if (req.buttons & answer_)
            return answer_;
        return QMessageBox::Ok;
    });
}

BoxRecorder::~BoxRecorder()
{
    // Puts back the hook that was installed when this recorder was made, so nested recorders
    // unwind when destroyed in reverse order.
    setBoxHook(std::move(previous_));
}

QStringList BoxRecorder::texts() const
{
    QStringList out;
    for (const BoxRequest& b : boxes_)
        out << b.text;
    return out;
}

void guarded(const std::function<void()>& step, QWidget* parent)
{
    // An empty step does nothing, and no box is shown.
    if (!step)
        return;
    try {
        step();
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()), parent);
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"), parent);
    }
}

}  // namespace varkul::ui
