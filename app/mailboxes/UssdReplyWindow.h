// The USSD reply window "Answer ...": a read-only text box and "OK".
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

class TFormUSSD : public QDialog {
    Q_OBJECT
public:
    explicit TFormUSSD(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;  // "OK": closes the window

    // Puts the reply into the box (in its display form) and shows the window
    // modally until "OK" is pressed.
    void showReply(const QString& text);
};
