// The application's windows besides the main window, made once by the program
// entry right after the main window, in this order: USSD reply box, sending
// progress dialog, hardware search box, splash window, wait box, update links
// dialog, password prompt, date filter dialog, delivery-report list dialog,
// credit calculator. The main window holds the set (FormMainBase::windows);
// a page that needs one of them reads it there when it needs it, e.g.
//     auto* search = qobject_cast<TForm2*>(main.windows.Form2);
// A pointer is null until that window has been made (and in page tests that
// do not make it).
#pragma once

#include <QWidget>

class TForm3;
class TForm4;

namespace varkul::ui {

struct Windows {
    QWidget* FormUSSD = nullptr;       // TFormUSSD, USSD reply box
    QWidget* Form1 = nullptr;          // TForm1, sending progress dialog
    QWidget* Form2 = nullptr;          // TForm2, hardware search box
    TForm3* Form3 = nullptr;           // splash window
    TForm4* Form4 = nullptr;           // wait box
    QWidget* Form5 = nullptr;          // TForm5, update links dialog
    QWidget* Form6 = nullptr;          // TForm6, password prompt
    QWidget* Form7 = nullptr;          // TForm7, date filter dialog
    QWidget* Form8 = nullptr;          // TForm8, delivery-report list dialog
    QWidget* Form9 = nullptr;          // TForm9, credit calculator
};

}  // namespace varkul::ui
