// The windows of the setup wizard: the backdrop (Form1), the wizard with its
// six pages (Form2) and the Problem window (Form3).
#pragma once

#include "SetupCore.h"

#include <QCheckBox>
#include <QDir>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <functional>

class Form2;
class Form3;

// A picture or text that reports clicks (the label pictures of the pages).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// Backdrop: borderless, maximized, the stretched product picture. Showing it
// shows the wizard; closing it ends the program.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(const QString& setupFolder, QWidget* parent = nullptr);
    ~Form1() override;

    QString setupFolder;  // folder of the setup program, trailing '/'
    Form2* wizard = nullptr;

signals:
    void closed();  // the program ends

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool wizardShown = false;
};

// Problem: the package was started from elsewhere or is still packed. "OK"
// ends the program.
class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;
    QPushButton* Button1 = nullptr;
signals:
    void ended();
};

class Form2 : public QDialog {
    Q_OBJECT
public:
    explicit Form2(Form1* backdrop);

    Form1* backdrop;
    QLabel* Banner = nullptr;
    QLabel* Dots[4] = {};
    int litDot = 0;  // the highlighted dot
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;  // Welcome
    QWidget* TabSheet2 = nullptr;  // Agreement
    QWidget* TabSheet6 = nullptr;  // Options
    QWidget* TabSheet3 = nullptr;  // Folder
    QWidget* TabSheet4 = nullptr;  // Progress
    QWidget* TabSheet5 = nullptr;  // Finish
    QPushButton* BitBtn1 = nullptr;   // Agreement: Next
    QPushButton* BitBtn2 = nullptr;   // Agreement: Cancel
    QPushButton* BitBtn3 = nullptr;   // Welcome: Next
    QPushButton* BitBtn4 = nullptr;   // Welcome: Cancel
    QPushButton* BitBtn5 = nullptr;   // Folder: browse
    QPushButton* BitBtn6 = nullptr;   // Folder: Next (install)
    QPushButton* BitBtn7 = nullptr;   // Folder: Cancel
    QPushButton* BitBtn8 = nullptr;   // Finish
    QPushButton* BitBtn9 = nullptr;   // Options: Next
    QPushButton* BitBtn10 = nullptr;  // Options: Cancel
    QCheckBox* CheckBox1 = nullptr;   // I accept
    QCheckBox* CheckBox2 = nullptr;   // restart now
    ClickLabel* Image3 = nullptr;     // label of CheckBox1
    ClickLabel* Image20 = nullptr;    // label of CheckBox2
    ClickLabel* Image21 = nullptr;    // label of RadioButton1
    ClickLabel* Image22 = nullptr;    // label of RadioButton2
    QRadioButton* RadioButton1 = nullptr;  // full installation
    QRadioButton* RadioButton2 = nullptr;  // engine only
    QLabel* Edit1 = nullptr;               // the installation folder (read-only)
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;  // the text of Finish
    QProgressBar* progressbar1 = nullptr;
    QTimer* Timer1 = nullptr;  // shortcuts two seconds after the copy
    QTimer* Timer3 = nullptr;  // dot animation

    // Seams the tests replace.
    std::function<QString(const QString& caption, const QString& start)> chooseFolder;
    std::function<void()> restartSystem;
    varkset::ProgramRunner runProgram = varkset::runProgram;
    varkset::ShortcutFolders shortcutFolders = varkset::ShortcutFolders::user();
    QStringList defaultParents = varkset::defaultParents();
    int pauseMs = 15;

    Form3* problem = nullptr;
    QString lastTarget;  // target built by the last browse
    bool engineInstalled = false;  // the engine check of the installation held

    // The engine failure message, naming the libraries that are missing.
    static QString engineFailedText(const varkset::EngineCheck& engine);

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn10Click();
    void CheckBox1Click();
    void Image3Click();
    void Image20Click();
    void Image21Click();
    void Image22Click();
    void Timer1Timer();
    void Timer3Timer();
    void FormClose();

    // Ends the program: closes the wizard and the backdrop.
    void endProgram();
    bool ended() const { return ended_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}  // Escape does not close the wizard

private:
    QWidget* makePage(const QString& text, const QString& picture = {});
    void addButtons(QWidget* page, QPushButton* next, QPushButton* cancel);
    bool ended_ = false;
};
