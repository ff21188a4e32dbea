// Draws the sending page and the date filter dialog into PNG files, for
// looking at them.
//   sending_snapshots OUTDIR    (run with QT_QPA_PLATFORM=offscreen)
#include "DateFilterDialog.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "SendingPage.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "../shell/SnapshotWindows.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using varkul::sending::SendingPage;
using varkul::sending::SendMode;

// Builds the full application windows over an empty temporary program folder and saves PNGs of the
// sending page and the date filter dialog in several states.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // Pictures go to the folder given as the first argument, or to the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir folder;
    varkul::setProgramFolder(folder.path());
    // Boxes are recorded, so no box the windows show stops the run.
    varkul::ui::BoxRecorder boxes;

    AppWindows windows;
    TFormMain* m = windows.main();
    showForSnapshots(*m);
    const SnapshotFolder shots(out);
    auto save = [&](QWidget* w, const QString& name) { shots.save(w, name); };
    // The tree click comes before the page is fetched, and the first shot shows the window as it
    // then is.
    m->clickTreeIcon(1);
    auto* page = qobject_cast<SendingPage*>(m->page(varkul::ui::PageId::Sending));
    save(m, QStringLiteral("sending-start"));

    page->setMessageText(QString::fromUtf8("سلام ** عزیز\nتولدتان مبارک باد. با آرزوی بهترین‌ها"));
    page->selectMode(SendMode::Group);
    page->CheckBox6->setChecked(true);
    page->ComboBox2->setCurrentIndex(3);
    page->ComboBox1->setEditText(QStringLiteral("12"));
    page->SpeedButton6Click();
    save(m, QStringLiteral("sending-group"));
    save(page, QStringLiteral("sending-page"));

    // The same page is drawn again after switching to range mode, with its two numbers filled.
    page->selectMode(SendMode::Range);
    page->Edit2->setText(QStringLiteral("9120000000"));
    page->Edit3->setText(QStringLiteral("9120000100"));
    save(page, QStringLiteral("sending-range"));

    // The dialog is drawn twice: first with two fields filled, then after RadioButton2 is clicked
    // and Edit15 is set.
    auto* dialog = qobject_cast<TForm7*>(m->windows.Form7);
    dialog->show();
    dialog->Edit10->setText(QStringLiteral("08"));
    dialog->Edit11->setText(QStringLiteral("03"));
    save(dialog, QStringLiteral("date-filter"));
    dialog->RadioButton2->click();
    dialog->Edit15->setText(QStringLiteral("22"));
    save(dialog, QStringLiteral("date-filter-contract"));
    return 0;
}
