/*
 * Builds the About and requirements pages. AboutPage keeps its text in a hidden Memo3 and copies
 * it into Memo2 one character per tick of the main window's Timer10. Meanwhile Timer8 and Timer9,
 * also owned by the main window, take turns raising and lowering the red of Memo2's background,
 * and start() resets all of this. RequirementsPage shows its list as right-to-left rich text in a
 * label.
 */
#include "AboutPage.h"

#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace varkul::web {

namespace {

const QString kAboutText = QStringLiteral(
    "ورکول ، سامانه ارسال پیام کوتاه گروهی\n\n"
    "ورکول پیام کوتاه را از راه مودم GSM یا گوشی همراه به یک شماره ، یک گروه ، همه گروه ها "
    "یا بازه ای از شماره ها می فرستد و نام هر عضو را در متن می گذارد.\n"
    "گروه ها و اعضا ، پیامهای ارسال و دریافت شده و گزارشهای تحویل در پوشه برنامه "
    "نگهداری می شوند و از گروه ها می توان نسخه پشتیبان گرفت.\n\n"
    "برای آشنایی با برنامه ، راهنمای آن را از صفحه « تماس با شرکت » باز کنید.");

} // namespace

AboutPage::AboutPage(varkul::ui::FormMainBase& main, QWidget* parent)
    : Page(QStringLiteral("در باره  برنامه"), parent), main_(main)
{
    setObjectName(QStringLiteral("AboutPage"));
    const QRect area = contentRect();

    Memo3 = new QPlainTextEdit(kAboutText, this);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    // Memo3 is never shown; it is only the source that Timer10Timer reads from.
    Memo3->hide();

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setFocusPolicy(Qt::NoFocus);
    // No focus and no text interaction keep the user from moving the cursor or selecting while
    // characters are appended.
    Memo2->setTextInteractionFlags(Qt::NoTextInteraction);
    Memo2->setLayoutDirection(Qt::RightToLeft);
    Memo2->setFont(varkul::ui::persianFont(11));
    Memo2->setFrameShape(QFrame::NoFrame);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption rightToLeft = Memo2->document()->defaultTextOption();
    rightToLeft.setTextDirection(Qt::RightToLeft);
    rightToLeft.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    Memo2->document()->setDefaultTextOption(rightToLeft);
    Memo2->setGeometry(area.left() + 30, area.top() + 20, area.width() - 60, 300);

    auto label = [&](const QString& text, int y, bool bold) {
        auto* l = new QLabel(text, this);
        l->setFont(varkul::ui::persianFont(9, bold));
        l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        l->setWordWrap(true);
        l->setGeometry(area.left() + 30, y, area.width() - 60, 40);
        return l;
    };
    // QRect::bottom() is top + height - 1. With a content top of 38 the box ends at 357, so the
    // three labels start at 373, 413 and 453 and end at 492, inside the page.
    const int y = Memo2->geometry().bottom() + 16;
    versionLabel = label(QStringLiteral("نسخه : ورکول %1").arg(QStringLiteral("6.0")), y, true);
    dateLabel = label(QStringLiteral("تاریخ انتشار : ۱۴۰۵/۰۹/۲۵"), y + 40, false);
    requirementsLabel = label(
        QStringLiteral("نیازمندیهای سیستم : دبیان ۱۲ یا همانند آن ، یک مودم GSM یا گوشی همراه با درگاه USB ، سریال یا بلوتوث"),
        y + 80, false);

    // The timers belong to the main window; this page only starts and stops them, and these
    // handlers run on every tick whether or not the page is showing.
    connect(main_.Timer8, &QTimer::timeout, this, &AboutPage::Timer8Timer);
    connect(main_.Timer9, &QTimer::timeout, this, &AboutPage::Timer9Timer);
    connect(main_.Timer10, &QTimer::timeout, this, &AboutPage::Timer10Timer);
    paintColour();
}

void AboutPage::paintColour()
{
    // The colour value's low byte is the red component.
    Memo2->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(%1, 0, 0); color: #fff4d0; }")
                             .arg(colour_ & 0xFF));
}

void AboutPage::start()
{
    Memo2->clear();
    colour_ = 10;
    paintColour();
    typed_ = 0;
    main_.Timer10->start();
    main_.Timer8->start();
    // Stopping Timer9 leaves Timer8 as the only colour timer running, so the swing starts again by
    // brightening from 10.
    main_.Timer9->stop();
}

void AboutPage::Timer10Timer()
{
    const QString text = Memo3->toPlainText();
    // Typing ends at kMaxTyped (570) characters or at the end of the text, whichever comes first;
    // the text is read again on each tick.
    if (typed_ >= kMaxTyped || typed_ >= text.size()) {
        main_.Timer10->stop();
        return;
    }
    // Inserting at the end continues the current line, whereas appendPlainText would start a new
    // paragraph for each character.
    QTextCursor end(Memo2->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text.at(typed_));
    ++typed_;
}

void AboutPage::Timer8Timer()
{
    // Counting up from 10 in steps of 4, the value passes 206 and reaches 210; at 210 the test
    // fails and Timer9 takes over.
    if (colour_ < 208) {
        colour_ += 4;
        paintColour();
    } else {
        main_.Timer8->stop();
        main_.Timer9->start();
    }
}

void AboutPage::Timer9Timer()
{
    // Darkening runs from 210 down to 10 and then hands back to Timer8, so the red cycles between
    // 10 and 210.
    if (colour_ > 10) {
        colour_ -= 4;
        paintColour();
    } else {
        main_.Timer9->stop();
        main_.Timer8->start();
    }
}

RequirementsPage::RequirementsPage(QWidget* parent) : Page(QStringLiteral("نیازهای برنامه"), parent)
{
    setObjectName(QStringLiteral("RequirementsPage"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(contentRect().adjusted(24, 16, -24, -16));
    Image1->setFrameShape(QFrame::StyledPanel);
    Image1->setAutoFillBackground(true);
    Image1->setStyleSheet(QStringLiteral("QLabel { background: #f4faf4; padding: 18px; }"));
    // With the right-to-left layout direction, AlignLeading puts the text at the right edge.
    Image1->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    Image1->setWordWrap(true);
    Image1->setFont(varkul::ui::persianFont(10));
    Image1->setTextFormat(Qt::RichText);
    Image1->setLayoutDirection(Qt::RightToLeft);
    QString html = QStringLiteral("<div dir=\"rtl\"><h2 dir=\"rtl\">نیازهای برنامه</h2>");
    // Each line is HTML-escaped before it goes into the markup, so a character such as '<' shows
    // as text.
    for (const QString& line : {
             QStringLiteral("دبیان ۱۲ (یا سیستم لینوکسی همانند آن) با محیط گرافیکی"),
             QStringLiteral("یک مودم GSM یا گوشی همراه با پشتیبانی از فرمانهای AT ، یا گوشی نوکیا با FBus / MBus"),
             QStringLiteral("اتصال با کابل USB ، درگاه سریال ، بلوتوث یا مادون قرمز"),
             QStringLiteral("یک سیم کارت فعال با اعتبار کافی برای ارسال"),
             QStringLiteral("۲۰۰ مگابایت فضای خالی دیسک برای برنامه و اطلاعات آن"),
             QStringLiteral("دسترسی نوشتن در پوشه برنامه (پایگاه داده ها و فایلهای برنامه آنجا نگهداری می شوند)")})
        html += QStringLiteral("<p dir=\"rtl\">• %1</p>").arg(line.toHtmlEscaped());
    Image1->setText(html + QStringLiteral("</div>"));
}

} // namespace varkul::web
