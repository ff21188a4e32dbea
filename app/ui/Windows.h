// The application's windows, created once by the program entry in this order
// and alive until the end: main window, USSD reply box, sending progress
// dialog, hardware search box, splash window, wait box, update links dialog,
// password prompt, date filter dialog, delivery-report list dialog, credit
// calculator. Any part of the application reaches another window here, e.g.
//     auto* search = qobject_cast<TForm2*>(varkul::ui::forms().Form2);
// Pointers are null until the program entry has created that window.
#pragma once

#include <QWidget>

class TForm3;
class TForm4;

namespace varkul::ui {

class FormMainBase;

struct Forms {
    FormMainBase* FormMain = nullptr;  // TFormMain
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

Forms& forms();

// The main window (same as forms().FormMain).
FormMainBase* FormMain();

}  // namespace varkul::ui
