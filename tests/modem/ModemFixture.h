// A main window's shared parts with the real modem control and its session,
// the connection page, the settings page, the search box and the wait box, in a private
// program folder; COMn points at simulators through a private ports folder.
#pragma once

#include "ConnectionPage.h"
#include "ModemSim.h"
#include "SimPorts.h"
#include "ProgramFolder.h"
#include "ProgramSettingsPage.h"
#include "HardwareSearchBox.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/WaitBox.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>

// Readable failures for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Joins list items with " | " so that a failed comparison of attempt or message lists prints on
// one readable line. Both printers sit in the Qt namespace so that gtest finds them by
// argument-dependent lookup.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace modemtest {

// Builds a simulator fault for the given command prefix. Leaves every other field at its default;
// callers that need a repeat count, such as the COM1 search test, set times on the result.
inline modemsim::Fault fault(const std::string& prefix, modemsim::FaultKind kind, int code = 0)
{
    modemsim::Fault f;
    f.prefix = prefix;
    f.kind = kind;
    f.code = code;
    return f;
}

class ModemFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed fatal assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(folder.isValid() && ports.isValid());
        // The program folder and the ports folder are set before the window and the control are
        // built, so that their file and port lookups land in the private folders.
        varkul::setProgramFolder(folder.path());
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
        main = std::make_unique<varkul::ui::FormMainBase>();
        main->KylixSMS = new TKylixSMS(main.get());
        // Points Form2 and Form4 at the fixture's own search and wait boxes, so tests can read
        // their visibility and position directly.
        main->windows.Form2 = &search;
        main->windows.Form4 = &wait;
        session = new varkul::modem::ModemSession(main->KylixSMS, main.get());
        page = new varkul::modem::ConnectionPage(*main, *session);
        main->setPage(varkul::ui::PageId::Connection, page);
        settings = new varkul::modem::ProgramSettingsPage(*main, *page);
        main->setPage(varkul::ui::PageId::ProgramSettings, settings);
        // A bare QWidget stands in as the tree; tests only check whether the page turns it off and
        // on again.
        page->navigationTree = &tree;
        // Records each attempt's parameter and what was on screen at that moment: the tree state,
        // whether the wait box was up, and the search box's x, or -1 when it was hidden. onAttempt
        // then lets a test act in the middle of a search.
        QObject::connect(page, &varkul::modem::ConnectionPage::connectAttempt, page, [this](const QString& p) {
            attempts << p;
            treeEnabledAtAttempt << tree.isEnabled();
            waitShownAtAttempt << wait.isVisible();
            searchXAtAttempt << (search.isVisible() ? search.x() : -1);
            if (onAttempt)
                onAttempt(p);
        });
    }

    void TearDown() override
    {
        // The window and what it owns go first, while the simulators still exist; only then are
        // the simulators dropped.
        main.reset();
        sims.clear();
        qunsetenv("VARKUL_PORTS_DIR");
    }

    // A simulator reachable as COMn.
    modemsim::ModemSim& simOn(int n) { return simOnPort(sims, ports, n); }

    QString cnnFile() const { return varkul::programFile(QStringLiteral("cnn.vkl")); }
    QString cnn() const
    {
        QString v;
        return varkul::TextFile::readValue(cnnFile(), v) == varkul::TextFile::Status::Ok ? v : QStringLiteral("<none>");
    }

    void connectManually(const QString& parameter)
    {
        // With CheckBox1 off, the click makes a single attempt with the typed parameter. With it
        // on, the click runs the port search.
        page->CheckBox1->setChecked(false);
        page->teParameter->setText(parameter);
        page->btnConnect->click();
    }

    TKylixSMS& control() { return *main->KylixSMS; }
    varkul::ui::HeaderStrip& header() { return *main->header; }

    // Declared first so they outlive the other members, which are destroyed in reverse order.
    QTemporaryDir folder, ports;
    varkul::ui::BoxRecorder boxes;
    QWidget tree;
    TForm2 search;
    TForm4 wait;
    std::unique_ptr<varkul::ui::FormMainBase> main;
    varkul::modem::ModemSession* session = nullptr;
    varkul::modem::ConnectionPage* page = nullptr;
    varkul::modem::ProgramSettingsPage* settings = nullptr;
    // Keyed by port number; simOn replaces an existing entry.
    std::map<int, std::unique_ptr<modemsim::ModemSim>> sims;

    QStringList attempts;
    QList<bool> treeEnabledAtAttempt, waitShownAtAttempt;
    QList<int> searchXAtAttempt;
    std::function<void(const QString&)> onAttempt;
};

}  // namespace modemtest
