// setup_snapshots DIR [PACKAGE [PARENT]]: draws the backdrop, every wizard page
// and the Problem window into DIR as PNG files, for looking at them. With a
// PARENT folder the wizard really installs PACKAGE into PARENT/Varkul/ (desktop
// entries in the user's folders) and the last pages are drawn from that run.
#include "Forms.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString package = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    QDir().mkpath(dir);

    Form1 backdrop(package);
    backdrop.resize(1024, 600);
    backdrop.show();
    QTest::qWait(50);
    Form2* w = backdrop.wizard;
    const QString parent = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    w->defaultParents = {parent.isEmpty() ? QDir::homePath() : parent};
    auto shot = [&](const QString& name) {
        QTest::qWait(20);
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
    };
    backdrop.grab().save(dir + QStringLiteral("/0-backdrop.png"));
    shot(QStringLiteral("1-welcome"));
    w->BitBtn3Click();
    w->Image3Click();
    shot(QStringLiteral("2-agreement"));
    w->BitBtn1Click();
    shot(QStringLiteral("3-options"));
    w->BitBtn9Click();
    shot(QStringLiteral("4-folder"));
    if (parent.isEmpty()) {
        w->PageControl1->setCurrentWidget(w->TabSheet4);
        w->Label2->setText(QDir::homePath() + QStringLiteral("/Varkul/libvarkulengine.so"));
        w->progressbar1->setValue(40);
        shot(QStringLiteral("5-progress"));
        w->PageControl1->setCurrentWidget(w->TabSheet5);
    } else {
        QObject::connect(w->progressbar1, &QProgressBar::valueChanged, w, [&](int value) {
            if (value == 40)
                w->grab().save(dir + QStringLiteral("/5-progress.png"));
        });
        w->BitBtn6Click();
        if (!QTest::qWaitFor([&] { return w->PageControl1->currentWidget() == w->TabSheet5; }, 10000))
            return 1;
    }
    w->Image20Click();
    shot(QStringLiteral("6-finish"));
    w->problem->show();
    QTest::qWait(20);
    w->problem->grab().save(dir + QStringLiteral("/7-problem.png"));
    return 0;
}
