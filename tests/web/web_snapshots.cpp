// Draws the backup, security, About, requirements and web pages and the update links,
// password and credit calculator windows into PNG files, for looking at them.
//   varkul_web_snapshots OUTDIR PROGRAMFOLDER   (under xvfb-run -a; the folder holds
//   the databases and the help manual, e.g. build/Varkul)
#include "AboutPage.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "UpdateLinksDialog.h"
#include "PasswordPrompt.h"
#include "CreditCalculatorDialog.h"
#include "MainWindow.h"
#include "WebPage.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Windows.h"
#include "../shell/SnapshotWindows.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // Both the output folder and the program folder are needed; with fewer arguments it exits with
    // 2 before drawing anything.
    if (argc < 3)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Set before AppWindows is constructed below, so the windows are made after the folder is
    // known.
    varkul::setProgramFolder(QString::fromLocal8Bit(argv[2]));
    varkul::ui::BoxRecorder boxes;

    AppWindows windows;
    TFormMain* m = windows.main();
    showForSnapshots(*m);
    const SnapshotFolder shots(out);
    auto save = [&](QWidget* w, const QString& name) { shots.save(w, name); };
    // Each tree icon index selects the page saved under the name that follows, and the snapshot is
    // taken right after the click.
    m->clickTreeIcon(7);
    save(m, QStringLiteral("backup-page"));
    m->clickTreeIcon(23);
    save(m, QStringLiteral("security-page"));
    m->clickTreeIcon(20);
    save(m, QStringLiteral("requirements-page"));
    m->clickTreeIcon(10);
    // The About page types its text and swings its colour on timers; six seconds lets part of that
    // show before the snapshot.
    QTest::qWait(6000);
    save(m, QStringLiteral("about-page"));
    m->clickTreeIcon(22);
    auto* web = qobject_cast<varkul::web::WebPage*>(m->page(varkul::ui::PageId::Web));
    (void)QTest::qWaitFor([&] { return web->wbMain && !web->wbMain->title().isEmpty(); }, 20000);
    // A further pause for the page to paint after its title arrives.
    QTest::qWait(1500);
    save(m, QStringLiteral("web-page-help"));

    const varkul::ui::Windows& f = m->windows;
    f.Form5->show();
    save(f.Form5, QStringLiteral("update-links"));
    f.Form5->hide();
    auto* prompt = static_cast<TForm6*>(f.Form6);
    prompt->show();
    prompt->Edit1->setText(QStringLiteral("1234"));
    save(prompt, QStringLiteral("password-prompt"));
    prompt->hide();
    auto* calc = static_cast<TForm9*>(f.Form9);
    calc->show();
    calc->Edit1->setText(QStringLiteral("150"));
    // Only when the combo box has entries; with none it is left as it is.
    if (calc->DBLookupComboBox1->count() > 0)
        calc->DBLookupComboBox1->setCurrentIndex(0);
    calc->tmSMSText->setFocus();
    calc->tmSMSText->setPlainText(QStringLiteral("سلام ** عزیز ، تولدت مبارک"));
    // A sample amount and message are filled in first, so the snapshot shows the window after that
    // click.
    calc->BitBtn1Click();
    save(calc, QStringLiteral("credit-calculator"));
    calc->hide();
    return 0;
}
