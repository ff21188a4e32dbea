// The one place where the main window's pages and the application's windows
// are made. A part that lands its page or window changes its line here.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class TFormMain;

// Fills the slots of the main window's page stack and points the
// main window's page controls (teParameter, CheckBox1, teCallNumber, Memo9,
// Memo8) and hooks at the real pages.
void createPages(TFormMain& main);

// The program entry's windows, in creation order: main window, USSD reply
// box, sending progress dialog, hardware search box, splash window, wait box,
// update links dialog, password prompt, date filter dialog, delivery-report
// list dialog, credit calculator. The main window holds the others in its
// `windows`.
// Destroying the set destroys them in reverse order.
class AppWindows {
public:
    AppWindows();
    ~AppWindows();
    TFormMain* main() const { return main_; }

private:
    TFormMain* main_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> windows_;
};
