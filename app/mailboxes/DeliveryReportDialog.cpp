/*
 * Shows delivery-report lines in a read-only box and moves them into kDeliverFile of the program
 * folder. Lines come in through appendReport. flush hands the box text to flushReports. Showing
 * the dialog and startNewSend both empty the box only after that write succeeds, so a failed write
 * keeps the lines for the next try. The buttons load the stored file into the box, save the box to
 * a chosen file, or delete the stored file.
 */
#include "DeliveryReportDialog.h"

#include "DeliveryReports.h"
#include "ui/Look.h"
#include "ProgramFolder.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace varkul::incoming;

TForm8::TForm8(varkul::ui::FormMainBase* main, QWidget* parent) : QDialog(parent), main_(main)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("گزارش تحویل پیام"));
    setLayoutDirection(Qt::RightToLeft);
    setFixedSize(560, 440);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);

    auto label = [this](const char* name, const QString& text, bool blue) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        if (blue)
            l->setStyleSheet(QStringLiteral("color: blue"));
        return l;
    };
    // (Each line of the list ends with the report's status.)
    Label1 = label("Label1",
                   QStringLiteral("این لیست شامل شماره هایی است که در آخرین سری ارسال دسته جمعی  ,  گزارش تحویلشان  توسط برنامه"),
                   false);
    Label2 = label("Label2", QStringLiteral(" دریافت و ثبت گردیده است."), false);
    Label3 = label("Label3", QStringLiteral("نکته 1 : عدم دریافت گزارش تحویل به معنی عدم ارسال موفق پیام نمی باشد."), true);
    Label4 = label("Label4",
                   QStringLiteral("نکته 2 : دریافت و ذخیره گزارش تحویل پیام به پشتیبانی دستگاه مودم جی اسم شما از این امکان بستگی دارد."),
                   true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // The box runs left to right without wrapping, so each fixed-width report line, spaces
    // included, stays on one row inside the right-to-left dialog.
    Memo1->setLayoutDirection(Qt::LeftToRight);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("مشاهده لیست"));
    BitBtn2 = button("BitBtn2", QStringLiteral("ذخیره لیست"));
    BitBtn3 = button("BitBtn3", QStringLiteral("حذف لیست"));

    auto* layout = new QVBoxLayout(this);
    for (QLabel* l : {Label1, Label2, Label3, Label4})
        layout->addWidget(l);
    // The box takes all spare height through its stretch factor of 1.
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm8::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm8::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm8::BitBtn3Click);

    // This default opens a modal save dialog at the current directory and adds the txt suffix when
    // none is typed. It returns an empty string on cancel or when nothing is selected.
    SaveDialog1 = [this] {
        QFileDialog dlg(this, QString(), QDir::currentPath(), QStringLiteral("Text File (*.txt)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    };
}

void TForm8::appendReport(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TForm8::clearReports()
{
    Memo1->clear();
}

bool TForm8::flush()
{
    QString error;
    // Blank or whitespace-only text counts as success without touching the file.
    if (flushReports(varkul::programFolder(), Memo1->toPlainText(), &error))
        return true;
    // The error box is parented to the dialog only while it is visible; a flush while hidden shows
    // an unparented box.
    varkul::ui::ShowErrorBox(kReportsKept + QStringLiteral("\n\n") + error, isVisible() ? this : nullptr);
    return false;
}

void TForm8::startNewSend()
{
    // The reports of the previous send go to "deliver.txt" first; when they
    // cannot, they stay in the list.
    if (flush())
        Memo1->clear();
}

void TForm8::showEvent(QShowEvent* e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TForm8::FormShow()
{
    // Centred on the main window.
    if (varkul::ui::FormMainBase* main = main_)
        move(main->geometry().center() - rect().center());
    // Each opening ends a collection round: the collected lines are written and the box emptied,
    // or kept when the write fails.
    if (flush())
        Memo1->clear();
}

void TForm8::BitBtn1Click()
{
    QString text;
    QString error;
    // Ok replaces the box text with the file content converted to LF line ends. Missing and Failed
    // leave the box as it was and only show a message.
    switch (varkul::TextFile::read(varkul::programFile(kDeliverFile), text, &error)) {
    case varkul::TextFile::Status::Ok:
        Memo1->setPlainText(varkul::TextFile::toLf(text));
        break;
    case varkul::TextFile::Status::Missing:
        varkul::ui::ShowMessage(kNoList, this);
        break;
    case varkul::TextFile::Status::Failed:
        varkul::ui::ShowErrorBox(error, this);
        break;
    }
}

void TForm8::BitBtn2Click()
{
    const QString file = SaveDialog1 ? SaveDialog1() : QString();
    if (!file.isEmpty()) {
        QString error;
        if (varkul::TextFile::write(file, Memo1->toPlainText(), &error) != varkul::TextFile::Status::Ok)
            varkul::ui::ShowErrorBox(error, this);
    }
    // The working directory is set back to the program folder whether the operator cancelled,
    // saved or got a write error.
    QDir::setCurrent(varkul::programFolder());
}

void TForm8::BitBtn3Click()
{
    QFile file(varkul::programFile(kDeliverFile));
    // A missing file is not an error: the box is still cleared and kDone shown. Only a failed
    // remove stops before clearing.
    if (file.exists() && !file.remove()) {
        varkul::ui::ShowErrorBox(file.fileName() + QStringLiteral(": ") + file.errorString(), this);
        return;
    }
    Memo1->clear();
    varkul::ui::ShowMessage(kDone, this);
}
