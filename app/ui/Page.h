// Pages of the main window's page stack.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace varkul::ui {

// The pages, in stack order; the value is the page's stack index.
enum class PageId {
    Home = 0,
    Connection,
    ProgramSettings,
    PhoneMemory,
    SimCredit,
    DefineGroups,
    EditGroups,
    Sending,
    Security,
    Backup,
    About,
    SentMessages,
    ReceivedMessages,
    Requirements,
    Web,
    UnsentNumbers,
    Modems,
    BlockList,
    ScheduledSends,
};
inline constexpr int kPageCount = 19;

// Size of the area a page gets inside the stack (below the header strip).
inline constexpr int kPageWidth = 654;
inline constexpr int kPageHeight = 527;

// A page title: right-aligned, bold, in the page's top band. Titles whose
// text opens with a colon (": پیامهای ارسال شده ") are laid out so that the
// colon ends the title on the left, as a Persian reader expects.
class PageTitle : public QLabel {
    Q_OBJECT
public:
    explicit PageTitle(const QString& text, QWidget* parent = nullptr);
    void setTitle(const QString& text);
};

// Base class of every page: a fixed-size widget on the money-green ground
// with an optional title band (height kTitleHeight) at the top.
class Page : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 34;

    explicit Page(const QString& title = QString(), QWidget* parent = nullptr);

    QString title() const { return title_; }
    PageTitle* titleLabel() const { return titleLabel_; }
    // Area below the title band, for the page's own controls.
    QRect contentRect() const;

private:
    QString title_;
    PageTitle* titleLabel_ = nullptr;
};

// Stand-in for a page another part of the application fills in: shows its
// title and nothing else.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

// A page that shows one picture filling the page (home page, requirements
// page). A missing picture leaves the page empty.
class PicturePage : public Page {
    Q_OBJECT
public:
    explicit PicturePage(const QString& resource, QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;
};

}  // namespace varkul::ui
