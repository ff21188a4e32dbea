// Windows that other parts of the application build. Until a part lands its
// own window, the class here stands in for it: the window's class name and
// caption, nothing else. The stand-ins live in namespace `placeholder`, so a
// part's real class of the same name never clashes with them; landing a
// window is changing `new placeholder::TForm2` to `new TForm2` in Pages.cpp
// (and deleting the stand-in here).
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

namespace placeholder {

class PlaceholderWindow : public QDialog {
    Q_OBJECT
public:
    PlaceholderWindow(const char* objectName, const QString& caption, QSize size);
};

// USSD reply box ("Answer ...").
class TFormUSSD : public PlaceholderWindow {
    Q_OBJECT
public:
    TFormUSSD();
};

// Update links dialog ("UPDATE").
class TForm5 : public PlaceholderWindow {
    Q_OBJECT
public:
    TForm5();
};

// Password prompt.
class TForm6 : public PlaceholderWindow {
    Q_OBJECT
public:
    TForm6();
};

// Date filter dialog ("اعمال فیلتر تاریخ").
class TForm7 : public PlaceholderWindow {
    Q_OBJECT
public:
    TForm7();
};

// Delivery-report list dialog ("گزارش تحویل پیام"). Its box Memo1 is the
// collected delivery-report list (the main window saves it when closing).
class TForm8 : public PlaceholderWindow {
    Q_OBJECT
public:
    TForm8();
    QPlainTextEdit* Memo1 = nullptr;
};

// Credit calculator ("محاسبه اعتبار لازم جهت ارسال بعدی").
class TForm9 : public PlaceholderWindow {
    Q_OBJECT
public:
    TForm9();
};

}  // namespace placeholder
