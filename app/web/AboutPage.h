// The About page ("در باره  برنامه"): the About text typed into a dark box, one
// character every 80 ms (Timer10), over a background that swings between dark and
// brighter red (Timer8 brightens, Timer9 darkens, 30 ms each, steps of 4).
#pragma once

#include "ui/Page.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace varkul::ui {
class FormMainBase;
}

namespace varkul::web {

class AboutPage : public varkul::ui::Page {
    Q_OBJECT
public:
    static constexpr int kMaxTyped = 570;

    explicit AboutPage(varkul::ui::FormMainBase& main, QWidget* parent = nullptr);

    QPlainTextEdit* Memo2 = nullptr;   // the visible box, never takes the focus
    QPlainTextEdit* Memo3 = nullptr;   // hidden: the About text
    QLabel* versionLabel = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* requirementsLabel = nullptr;

    // Starts the animation from an empty box (tree entry "در باره  برنامه").
    void start();
    void Timer8Timer();
    void Timer9Timer();
    void Timer10Timer();

    int colourValue() const { return colour_; }
    int typed() const { return typed_; }

private:
    void paintColour();
    varkul::ui::FormMainBase& main_;
    int colour_ = 10;
    int typed_ = 0;
};

// The requirements page ("نیازهای برنامه"): one full-page picture of what the
// program needs.
class RequirementsPage : public varkul::ui::Page {
    Q_OBJECT
public:
    explicit RequirementsPage(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;
};

} // namespace varkul::web
