// The delivery-report list dialog "گزارش تحویل پیام". While it is hidden its
// box Memo1 collects the report lines; showing it, and the start of a send,
// move them into "deliver.txt" of the program folder (a failed write keeps
// them in the box); the operator views, saves or deletes the stored list.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

namespace varkul::ui {
class FormMainBase;
}

class TForm8 : public QDialog {
    Q_OBJECT
public:
    // `main`: the window it is centred on.
    explicit TForm8(varkul::ui::FormMainBase* main = nullptr, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;  // note 1, blue
    QLabel* Label4 = nullptr;  // note 2, blue
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "مشاهده لیست"
    QPushButton* BitBtn2 = nullptr;  // "ذخیره لیست"
    QPushButton* BitBtn3 = nullptr;  // "حذف لیست"

    // The save-file dialog; tests replace it. Returns the chosen file or "".
    std::function<QString()> SaveDialog1;

    // Collected reports.
    void appendReport(const QString& line);
    void clearReports();
    // Writes the box to "deliver.txt" when not blank. False when the file
    // could not be written: the error box says so, and that the reports are kept.
    bool flush();
    // At the start of a send: flush(), then the box is emptied unless the
    // flush failed (the reports are never thrown away unwritten).
    void startNewSend();

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    varkul::ui::FormMainBase* main_ = nullptr;
};
