/*
 * Builds the setup's windows and drives the install from their button slots. Form1 is a maximized
 * frameless backdrop that owns the wizard (Form2) and shows it once, queued, on its first show.
 * Form2 stacks six pages in PageControl1 and moves through them: Welcome, Agreement, Options, then
 * either Folder, Progress and Finish or an engine-only repair. A full install makes the folder,
 * checks the package, copies it with progress, installs the engine and, two seconds later, writes
 * shortcuts and shows Finish. Every way out goes through endProgram, which runs once and closes
 * the backdrop, whose closeEvent calls endProgram only while the wizard has not ended.
 */
#include "Forms.h"

#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <utility>

using namespace varkset;

namespace {

const QSize kWizardSize(640, 430);
const QString kNext = QStringLiteral("بعدی");
const QString kCancel = QStringLiteral("انصراف");

// Makes a word-wrapped label in the Persian font, owned by parent; the page layouts that use it
// place it themselves.
QLabel* textLabel(const QString& text, QWidget* parent, qreal size = 10, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(varkul::ui::persianFont(size, bold));
    return label;
}

// QFileDialog returns an empty string when the dialog is cancelled, and every caller of
// chooseFolder treats empty as "do nothing".
QString defaultChooseFolder(QWidget* parent, const QString& caption, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
}

} // namespace

// Emits clicked on every mouse release, whatever the button, after the base class has handled the
// event; pages use this to let a caption toggle the box beside it.
void ClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    emit clicked();
}

// ---------------------------------------------------------------------------
// Backdrop

Form1::Form1(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), setupFolder(withSlash(QDir(folder).absolutePath()))
{
    setWindowTitle(QStringLiteral("Varkul Setup"));
    setFont(varkul::ui::persianFont(9));
    // The backdrop fills the screen behind the wizard, which is a separate top-level window with
    // its own stay-on-top flag.
    setWindowState(Qt::WindowMaximized);
    // Form2's QDialog parent is nullptr, so Qt's parent chain never deletes it; the destructor
    // below does.
    wizard = new Form2(this);
}

Form1::~Form1()
{
    delete wizard;
}

void Form1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // wizardShown makes only the first show of the backdrop show the wizard, so a later show, such
    // as after a restore, leaves it alone.
    if (!wizardShown) {
        wizardShown = true;
        // Queued so the wizard is shown after the backdrop's own show has finished and it appears
        // above it.
        QMetaObject::invokeMethod(wizard, [this] { wizard->show(); }, Qt::QueuedConnection);
    }
}

void Form1::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0x2f, 0x7a, 0x50));
    fill.setColorAt(1, QColor(0x10, 0x30, 0x20));
    p.fillRect(rect(), fill);
    // The logo is two thirds of the width, capped at 804, and keeps a 268:54 ratio; a 1200-wide
    // window gives 800 by 800*54/268 = 161, centred, one twelfth of the height from the top.
    const QSize logo(qMin(width() * 2 / 3, 804), qMin(width() * 2 / 3, 804) * 54 / 268);
    p.drawPixmap((width() - logo.width()) / 2, height() / 12, varkul::ui::picture(QStringLiteral("product"), logo));
}

void Form1::closeEvent(QCloseEvent* e)
{
    // When the backdrop is closed some other way, the wizard is ended first; when endProgram is
    // the one closing it, ended() is already true, so it is not run again.
    if (wizard && !wizard->ended())
        wizard->endProgram();
    QWidget::closeEvent(e);
    // closed is emitted after the base handler, so listeners hear of the end only once the close
    // has been handled.
    emit closed();
}

// ---------------------------------------------------------------------------
// Problem

Form3::Form3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Problem"));
    setFont(varkul::ui::persianFont(10));
    auto* layout = new QVBoxLayout(this);
    Image1 = textLabel(
        QStringLiteral("نصب برنامه انجام نشد.\n\n"
                       "برنامه نصب باید از پوشه کامل خود اجرا شود. یکی از این دو حالت پیش آمده است:\n"
                       "• برنامه نصب از جای دیگری اجرا شده است (مثلا از اجرای خودکار دیسک)؛\n"
                       "• بسته نصب هنوز فشرده است و باز نشده است.\n\n"
                       "بسته را کامل در یک پوشه باز کنید و برنامه نصب را از همان پوشه اجرا کنید."),
        this, 10);
    Image1->setMinimumWidth(420);
    layout->addWidget(Image1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // OK hides the dialog and emits ended; the wizard connects ended to endProgram, so this ends
    // the whole setup.
    connect(Button1, &QPushButton::clicked, this, [this] {
        hide();
        emit ended();
    });
}

// ---------------------------------------------------------------------------
// Wizard

QWidget* Form2::makePage(const QString& text, const QString& picture)
{
    // Each page is a QVBoxLayout with an optional 402x81 picture above the text; pages are added
    // to the stack in call order, and callers append their own controls to the returned page's
    // layout.
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 12);
    if (!picture.isEmpty()) {
        auto* image = new QLabel(page);
        image->setPixmap(varkul::ui::picture(picture, QSize(402, 81)));
        image->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
    }
    layout->addWidget(textLabel(text, page));
    PageControl1->addWidget(page);
    return page;
}

// Buttons are made without a parent and adopted here; a null button is skipped, which is how
// Finish gets only one button.
void Form2::addButtons(QWidget* page, QPushButton* next, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : {next, cancel}) {
        if (!b)
            continue;
        b->setParent(page);
        b->setMinimumWidth(90);
        // Without this a focused push button in a QDialog becomes the default and Enter would
        // press it.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    // The cast relies on makePage giving every page a QVBoxLayout; the stretch pushes the buttons
    // to the bottom, so a page must add its own controls before calling this.
    static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
}

Form2::Form2(Form1* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint),
      backdrop(owner)
{
    setWindowTitle(QStringLiteral("Varkul Setup"));
    setFont(varkul::ui::persianFont(10));
    // Fixed at kWizardSize; the page texts and the 170-wide banner are laid out for this size.
    setFixedSize(kWizardSize);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Pages first: in the right-to-left layout the banner then sits at the left.
    PageControl1 = new QStackedWidget(this);
    outer->addWidget(PageControl1, 1);

    auto* bannerBox = new QWidget(this);
    // Matches the 170-pixel width of the banner picture.
    bannerBox->setFixedWidth(170);
    bannerBox->setAutoFillBackground(true);
    QPalette bannerPalette = bannerBox->palette();
    bannerPalette.setColor(QPalette::Window, QColor(0x1b, 0x4a, 0x30));
    bannerBox->setPalette(bannerPalette);
    auto* bannerLayout = new QVBoxLayout(bannerBox);
    bannerLayout->setContentsMargins(0, 0, 0, 14);
    Banner = new QLabel(bannerBox);
    Banner->setPixmap(varkul::ui::picture(QStringLiteral(":/setup/banner.svg"), QSize(170, 380)));
    Banner->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    bannerLayout->addWidget(Banner, 1);
    auto* dotRow = new QHBoxLayout;
    dotRow->addStretch(1);
    // Four dots, matching the modulo 4 in Timer3Timer.
    for (QLabel*& dot : Dots) {
        dot = new QLabel(bannerBox);
        dot->setFixedSize(14, 14);
        dotRow->addWidget(dot);
    }
    dotRow->addStretch(1);
    bannerLayout->addLayout(dotRow);
    outer->addWidget(bannerBox);

    // kNext and kCancel are reused for the buttons of several pages; each button has its own slot,
    // so they can differ in what they do.
    BitBtn1 = new QPushButton(kNext);
    BitBtn2 = new QPushButton(kCancel);
    BitBtn3 = new QPushButton(kNext);
    BitBtn4 = new QPushButton(kCancel);
    BitBtn5 = new QPushButton(QStringLiteral("انتخاب مسیر..."));
    BitBtn6 = new QPushButton(kNext);
    BitBtn7 = new QPushButton(kCancel);
    BitBtn8 = new QPushButton(QStringLiteral("پایان"));
    BitBtn9 = new QPushButton(kNext);
    BitBtn10 = new QPushButton(kCancel);

    // Welcome
    TabSheet1 = makePage(QStringLiteral("به برنامه نصب ورکول خوش آمدید.\n\n"
                                        "این برنامه، ورکول (ارسال پیامک گروهی با مودم یا گوشی) را روی این "
                                        "رایانه نصب می‌کند. برای ادامه «بعدی» را بزنید."),
                         QStringLiteral("product"));
    addButtons(TabSheet1, BitBtn3, BitBtn4);

    // Agreement
    TabSheet2 = makePage(QStringLiteral("شرایط استفاده\n\n"
                                        "ورکول برای فرستادن پیامک به مخاطبانی است که دریافت پیام را پذیرفته‌اند. "
                                        "مسئولیت متن پیام‌ها و رعایت قوانین ارسال پیامک با کاربر است. "
                                        "کپی و فروش دوباره برنامه بدون اجازه سازنده مجاز نیست."));
    {
        auto* row = new QHBoxLayout;
        CheckBox1 = new QCheckBox(TabSheet2);
        Image3 = new ClickLabel(QStringLiteral("می پذیرم"), TabSheet2);
        Image3->setFont(varkul::ui::persianFont(10, true));
        row->addWidget(CheckBox1);
        row->addWidget(Image3);
        row->addStretch(1);
        static_cast<QVBoxLayout*>(TabSheet2->layout())->addLayout(row);
    }
    addButtons(TabSheet2, BitBtn1, BitBtn2);

    // Options
    TabSheet6 = makePage(QStringLiteral("اگر برنامه را برای نخستین بار روی این رایانه نصب می‌کنید، گزینه اول "
                                        "را انتخاب کنید.\nاگر برنامه پیش از این نصب شده و فقط موتور آن از دست "
                                        "رفته است، گزینه دوم را انتخاب کنید تا اطلاعات قبلی بماند و فقط موتور "
                                        "برنامه نصب شود."));
    {
        auto* grid = new QVBoxLayout;
        RadioButton1 = new QRadioButton(TabSheet6);
        RadioButton2 = new QRadioButton(TabSheet6);
        Image21 = new ClickLabel(QStringLiteral("نصب کامل برنامه همراه با موتور"), TabSheet6);
        Image22 = new ClickLabel(QStringLiteral("فقط نصب موتور برنامه"), TabSheet6);
        for (auto [radio, label] : {std::pair{RadioButton1, Image21}, std::pair{RadioButton2, Image22}}) {
            label->setFont(varkul::ui::persianFont(10, true));
            auto* row = new QHBoxLayout;
            row->addWidget(radio);
            row->addWidget(label);
            row->addStretch(1);
            grid->addLayout(row);
        }
        // Full installation is the default choice; BitBtn9Click reads only RadioButton1.
        RadioButton1->setChecked(true);
        static_cast<QVBoxLayout*>(TabSheet6->layout())->addLayout(grid);
    }
    addButtons(TabSheet6, BitBtn9, BitBtn10);

    // Folder
    TabSheet3 = makePage(QStringLiteral("مسیر نصب برنامه را انتخاب کنید.\n"
                                        "پوشه Varkul در مسیر انتخاب شده ساخته می‌شود و برنامه در آن نصب "
                                        "می‌شود."));
    {
        auto* row = new QHBoxLayout;
        // A read-only label rather than an edit, so the target is set only by defaultTarget in
        // BitBtn9Click or by a browse in BitBtn5Click.
        Edit1 = new QLabel(TabSheet3);
        Edit1->setFrameShape(QFrame::StyledPanel);
        Edit1->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Paths are Latin, so they are shown left to right inside the right-to-left wizard.
        Edit1->setLayoutDirection(Qt::LeftToRight);
        Edit1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Edit1->setMinimumHeight(30);
        Edit1->setAutoFillBackground(true);
        Edit1->setBackgroundRole(QPalette::Base);
        BitBtn5->setParent(TabSheet3);
        BitBtn5->setAutoDefault(false);
        row->addWidget(Edit1, 1);
        row->addWidget(BitBtn5);
        static_cast<QVBoxLayout*>(TabSheet3->layout())->addLayout(row);
    }
    addButtons(TabSheet3, BitBtn6, BitBtn7);

    // Progress
    TabSheet4 = makePage(QStringLiteral("لطفا صبر کنید و تا پایان نصب با برنامه‌های دیگر کار نکنید."));
    {
        auto* layout = static_cast<QVBoxLayout*>(TabSheet4->layout());
        Label1 = new QLabel(QStringLiteral("setup is copy installation file in your system and register that"), TabSheet4);
        Label2 = new QLabel(QStringLiteral("start"), TabSheet4);
        for (QLabel* l : {Label1, Label2}) {
            l->setLayoutDirection(Qt::LeftToRight);
            l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            l->setFont(varkul::ui::persianFont(9));
            l->setMinimumWidth(10);
            layout->addWidget(l);
        }
        // Label2 shows each copied file's full path, which can be longer than the page is wide.
        Label2->setWordWrap(true);
        progressbar1 = new QProgressBar(TabSheet4);
        // Each copied file advances the bar twice by 5 and the bar stops at 100, so it fills after
        // ten files; BitBtn6Click sets it to 100 once the copy is done.
        progressbar1->setRange(0, 100);
        progressbar1->setValue(0);
        layout->addWidget(progressbar1);
        layout->addStretch(1);
    }

    // Finish
    TabSheet5 = makePage(kFinishedOk);
    // makePage was called without a picture, so the first QLabel under TabSheet5 is the page text;
    // giving this page a picture would make findChild return the image instead.
    Label3 = TabSheet5->findChild<QLabel*>();
    {
        auto* row = new QHBoxLayout;
        CheckBox2 = new QCheckBox(TabSheet5);
        Image20 = new ClickLabel(
            QStringLiteral("سیستم برای به روز شدن تنظیمات هم اکنون دوباره راه اندازی شود"), TabSheet5);
        Image20->setWordWrap(true);
        row->addWidget(CheckBox2);
        row->addWidget(Image20, 1);
        static_cast<QVBoxLayout*>(TabSheet5->layout())->addLayout(row);
    }
    addButtons(TabSheet5, BitBtn8, nullptr);

    // Agreement's Next stays disabled until CheckBox1 is checked; CheckBox1Click keeps the two in
    // step.
    BitBtn1->setEnabled(false);

    Timer1 = new QTimer(this);
    // Single-shot: the two-second delay runs once, after the copy, and leads to shortcuts and
    // Finish.
    Timer1->setSingleShot(true);
    Timer1->setInterval(2000);
    Timer3 = new QTimer(this);
    Timer3->setInterval(500);

    chooseFolder = [this](const QString& caption, const QString& start) {
        return defaultChooseFolder(this, caption, start);
    };
    // Starts the reboot detached and does not check whether it started.
    restartSystem = [] { QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("reboot")}); };

    // Parented to the wizard; its ended signal ends the program, so a bad package location leads
    // straight out.
    problem = new Form3(this);
    connect(problem, &Form3::ended, this, &Form2::endProgram);

    connect(BitBtn1, &QPushButton::clicked, this, &Form2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Form2::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &Form2::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &Form2::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &Form2::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &Form2::BitBtn6Click);
    connect(BitBtn7, &QPushButton::clicked, this, &Form2::BitBtn7Click);
    connect(BitBtn8, &QPushButton::clicked, this, &Form2::BitBtn8Click);
    connect(BitBtn9, &QPushButton::clicked, this, &Form2::BitBtn9Click);
    connect(BitBtn10, &QPushButton::clicked, this, &Form2::BitBtn10Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &Form2::CheckBox1Click);
    connect(Image3, &ClickLabel::clicked, this, &Form2::Image3Click);
    connect(Image20, &ClickLabel::clicked, this, &Form2::Image20Click);
    connect(Image21, &ClickLabel::clicked, this, &Form2::Image21Click);
    connect(Image22, &ClickLabel::clicked, this, &Form2::Image22Click);
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1Timer);
    connect(Timer3, &QTimer::timeout, this, &Form2::Timer3Timer);

    PageControl1->setCurrentWidget(TabSheet1);
    // litDot starts at 3 so the first Timer3Timer call computes (3 + 1) % 4 = 0 and lights dot 0;
    // the timer then cycles 1, 2, 3, 0.
    litDot = 3;
    Timer3Timer();  // lights the first dot
    Timer3->start();
}

void Form2::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

// Recentres on the primary screen's available area on every show and puts focus on Welcome's Next.
void Form2::FormShow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    BitBtn3->setFocus();
}

void Form2::Timer3Timer()
{
    litDot = (litDot + 1) % 4;
    for (int i = 0; i < 4; ++i)
        Dots[i]->setPixmap(varkul::ui::picture(i == litDot ? QStringLiteral("dot-lit") : QStringLiteral("dot-grey"),
                                               QSize(14, 14)));
}

void Form2::BitBtn3Click()
{
    PageControl1->setCurrentWidget(TabSheet2);
}

// Connected to toggled, so it also runs when Image3Click flips the box from its caption.
void Form2::CheckBox1Click()
{
    BitBtn1->setEnabled(CheckBox1->isChecked());
}

void Form2::Image3Click()
{
    CheckBox1->setChecked(!CheckBox1->isChecked());
}

void Form2::Image20Click()
{
    CheckBox2->setChecked(!CheckBox2->isChecked());
}

void Form2::Image21Click()
{
    RadioButton1->setChecked(true);
}

void Form2::Image22Click()
{
    RadioButton2->setChecked(true);
}

void Form2::BitBtn1Click()
{
    PageControl1->setCurrentWidget(TabSheet6);
}

// A full install moves to Folder with the first writable default parent; when none qualifies, the
// target is empty and Next stays disabled until the operator browses.
void Form2::BitBtn9Click()
{
    if (RadioButton1->isChecked()) {
        PageControl1->setCurrentWidget(TabSheet3);
        Edit1->setText(defaultTarget(defaultParents));
        BitBtn6->setEnabled(!Edit1->text().isEmpty());
        return;
    }
    // Engine only: repair the installation folder the operator names.
    const QString chosen = chooseFolder(kRepairCaption, QDir::homePath());
    if (chosen.isEmpty())
        return;
    const QString folder = withSlash(chosen);
    // The named folder must already hold the program file, so only an existing installation is
    // repaired.
    if (!QFileInfo(folder + kProgramName).isFile()) {
        varkul::ui::ShowMessage(kChooseAnother, this);
        return;
    }
    // Installed and checked, the program ends; a failed check names what is missing first.
    const EngineCheck engine = InstallEngine(backdrop->setupFolder, folder, runProgram, pauseMs);
    if (!engine.ok)
        varkul::ui::ShowMessage(engineFailedText(engine), this);
    // The program ends whether or not the engine check held; a failure has already been reported.
    endProgram();
}

void Form2::BitBtn5Click()
{
    // The browse opens at the last built target when it still exists as a folder, otherwise at the
    // home folder.
    const QString start = !lastTarget.isEmpty() && QFileInfo(lastTarget).isDir() ? lastTarget : QDir::homePath();
    const QString chosen = chooseFolder(kBrowseCaption, start);
    if (chosen.isEmpty())
        return;
    const QString target = targetFor(chosen);
    // Kept even when rejected below, so the next browse starts from it if it exists.
    lastTarget = target;
    // An existing target is refused, so the install always goes into a new folder.
    if (QFileInfo::exists(target)) {
        varkul::ui::ShowMessage(kChooseAnother, this);
        return;
    }
    Edit1->setText(target);
    BitBtn6->setEnabled(true);
    QDir::setCurrent(backdrop->setupFolder);
}

void Form2::BitBtn6Click()
{
    const QString folder = Edit1->text();
    const QString setup = backdrop->setupFolder;
    // mkdir creates only the last component and fails when the folder already exists or its parent
    // is missing, so an existing default target ends here with kCannotInstall.
    if (folder.isEmpty() || ::mkdir(QFile::encodeName(folder).constData(), 0755) != 0) {
        varkul::ui::ShowMessage(kCannotInstall, this);
        return;
    }
    QDir::setCurrent(setup);
    // The marker file proves setup runs from its unpacked folder; without it the wizard hides and
    // Problem explains, and its OK ends the program.
    if (!QFileInfo::exists(setup + kMarkerFile)) {
        hide();
        problem->show();
        return;
    }
    // Without the source folder there is nothing to copy, so the program ends after the message.
    if (!QFileInfo(setup + kSourceFolder).isDir()) {
        varkul::ui::ShowMessage(kNoSourceFolder, this);
        endProgram();
        return;
    }

    PageControl1->setCurrentWidget(TabSheet4);
    progressbar1->setValue(0);
    CopyObserver observer;
    // The copy runs on the GUI thread, so processing pending events keeps the bar and labels
    // repainting between files.
    observer.pendingEvents = [] { QCoreApplication::processEvents(); };
    observer.advance = [this] {
        if (progressbar1->value() < 100)
            progressbar1->setValue(progressbar1->value() + 5);
    };
    observer.showFile = [this](const QString& file) { Label2->setText(file); };
    observer.pauseMs = pauseMs;
    const CopyResult copied = CopyFolder(setup + kSourceFolder, folder, observer);
    // A folder that cannot be made stops the install; files that failed to copy only produce a
    // list, and the install goes on.
    if (!copied.folderError.isEmpty()) {
        varkul::ui::ShowErrorBox(copied.folderError, this);
        endProgram();
        return;
    }

    Label1->setText(kScanCaption);
    Label2->setText(kScanWait);
    progressbar1->setValue(100);
    if (!copied.failedFiles.isEmpty())
        varkul::ui::ShowMessage(kCopyFailed + u'\n' + copied.failedFiles.join(u'\n'), this);
    const EngineCheck engine = InstallEngine(setup, folder, runProgram, pauseMs);
    // Remembered for Timer1Timer, which chooses the Finish text from it.
    engineInstalled = engine.ok;
    if (!engine.ok)
        varkul::ui::ShowMessage(engineFailedText(engine), this);
    Timer1->start();
}

void Form2::Timer1Timer()
{
    Timer1->stop();
    const QString target = Edit1->text() + kProgramName;
    // One shortcut per kind; CreateShortcut makes nothing for Quick Launch, and any failure is
    // silent here.
    for (int kind : {Desktop, QuickLaunch, StartMenu})
        CreateShortcut(target, kind, shortcutFolders);
    // A program that does not start is no success.
    Label3->setText(engineInstalled ? kFinishedOk : kFinishedWithoutEngine);
    PageControl1->setCurrentWidget(TabSheet5);
}

QString Form2::engineFailedText(const EngineCheck& engine)
{
    // The library list is added only when ldd named missing libraries; a failed run alone gives
    // the short message.
    return engine.missing.isEmpty() ? kEngineFailed : kEngineFailed + u'\n' + missingLibrariesText(engine.missing);
}

void Form2::BitBtn8Click()
{
    // Restart runs only when asked for and when restartSystem is set; the wizard then ends as on
    // every other path.
    if (CheckBox2->isChecked() && restartSystem)
        restartSystem();
    endProgram();
}

void Form2::BitBtn2Click() { endProgram(); }
void Form2::BitBtn4Click() { endProgram(); }
void Form2::BitBtn7Click() { endProgram(); }
void Form2::BitBtn10Click() { endProgram(); }

void Form2::FormClose()
{
    endProgram();
}

// Closing by the title bar takes the same way out as the Cancel buttons.
void Form2::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
    FormClose();
}

void Form2::endProgram()
{
    // ended_ makes this run once, however many of the cancel, close and backdrop paths reach it.
    if (ended_)
        return;
    ended_ = true;
    // Stopping Timer1 keeps a pending shortcut step from running after the wizard has ended.
    Timer1->stop();
    Timer3->stop();
    hide();
    if (backdrop)
        backdrop->close();
}
