// The shared widgets every page uses: message boxes (the real ones, answered
// by clicking their buttons), look, pictures, splash and wait box.
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Page.h"
#include "ui/Pictures.h"
#include "ui/SplashWindow.h"
#include "ui/WaitBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace varkul::ui;

namespace {

// Once the modal box is up: look at it, then press the given button.
void whenBoxShows(std::function<void(QMessageBox*)> look, QMessageBox::StandardButton press)
{
    QTimer::singleShot(0, [look, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        look(box);
        box->button(press)->click();
    });
}

TEST(Boxes, RealBoxesHaveTheirCaptionButtonsAndNoIconAndReturnThePressedButton)
{
    // Titled box: caption := title, no icon, the given buttons, help context kept.
    whenBoxShows(
        [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("پیام جدید"));
            EXPECT_EQ(box->text(), QStringLiteral("سلام"));
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            EXPECT_EQ(box->property("helpContext").toInt(), 7);
        },
        QMessageBox::Cancel);
    EXPECT_EQ(MessageDlgTitle(QStringLiteral("پیام جدید"), QStringLiteral("سلام"),
                              QMessageBox::Ok | QMessageBox::Cancel, 7),
              QMessageBox::Cancel);

    // Plain message: one OK button, no icon, caption "Varkul".
    whenBoxShows(
        [](QMessageBox* box) {
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Varkul"));
            // Qt's Persian translation names the button.
            EXPECT_EQ(box->button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("تأیید"));
        },
        QMessageBox::Ok);
    ShowMessage(QStringLiteral("عملیات انجام شد"));

    // Question: only OK goes on.
    whenBoxShows([](QMessageBox* box) { EXPECT_EQ(box->icon(), QMessageBox::NoIcon); }, QMessageBox::Ok);
    EXPECT_TRUE(AskOkCancel(QStringLiteral("ادامه؟")));
    whenBoxShows([](QMessageBox*) {}, QMessageBox::Cancel);
    EXPECT_FALSE(AskOkCancel(QStringLiteral("ادامه؟")));
}

TEST(Boxes, AShortMessageLeavesRoomForTheWholeTitle)
{
    // The title bar shows the title beside the window's icon and buttons: the box is
    // wide enough for all of it, however short its text.
    for (const QString& title : {QStringLiteral("Varkul"), QStringLiteral("پیام جدید از شماره 09121234567 دریافت شد")}) {
        whenBoxShows(
            [title](QMessageBox* box) {
                EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(title) + 120) << title.toStdString();
            },
            QMessageBox::Ok);
        MessageDlgTitle(title, QStringLiteral("OK"), QMessageBox::Ok, 0);
    }
}

TEST(Boxes, RecorderAnswersInsteadOfShowingAndRestoresTheOldHook)
{
    {
        BoxRecorder outer;
        {
            BoxRecorder inner(QMessageBox::Cancel);
            EXPECT_FALSE(AskOkCancel(QStringLiteral("q1")));
            ShowMessage(QStringLiteral("m1"));  // Cancel is not offered: OK
            EXPECT_EQ(inner.texts(), (QStringList{QStringLiteral("q1"), QStringLiteral("m1")}));
            EXPECT_EQ(inner.boxes().first().kind, BoxKind::Question);
        }
        EXPECT_TRUE(AskOkCancel(QStringLiteral("q2")));
        EXPECT_EQ(outer.texts(), QStringList{QStringLiteral("q2")});
    }
    // No hook left: a real box shows again.
    whenBoxShows([](QMessageBox*) {}, QMessageBox::Ok);
    ShowMessage(QStringLiteral("m2"));
}

TEST(Boxes, ARealBoxDrawsNumbersLeftToRightAndHooksSeeTheText)
{
    const QString text = QStringLiteral("پیام از +989121000003 رسید");
    whenBoxShows(
        [](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("پیام از \u2066+989121000003\u2069 رسید"));
        },
        QMessageBox::Ok);
    ShowMessage(text);
    BoxRecorder boxes;
    ShowMessage(text);
    EXPECT_EQ(boxes.texts(), QStringList{text});
}

// Pixels of the focus ring's colour in a widget's picture.
int ringPixels(QWidget* w)
{
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == focusRingColour();
    return n;
}

TEST(Look, EnterPressesTheFocusedButtonWhichShowsARing)
{
    QWidget window;
    auto* first = new QPushButton(QStringLiteral("اول"), &window);
    auto* second = new QToolButton(&window);
    second->setText(QStringLiteral("دوم"));
    first->setGeometry(10, 10, 120, 32);
    second->setGeometry(10, 60, 120, 32);
    int firstClicks = 0, secondClicks = 0;
    QObject::connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(second, &QToolButton::clicked, [&] { ++secondClicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    second->setFocusPolicy(Qt::StrongFocus);
    first->setFocus(Qt::OtherFocusReason);
    EXPECT_GT(ringPixels(first), 20);
    EXPECT_EQ(ringPixels(second), 0);
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(firstClicks, 1);
    second->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(ringPixels(first), 0);
    EXPECT_GT(ringPixels(second), 20);
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(secondClicks, 1);
    // Enter with a modifier is not a press.
    QTest::keyClick(second, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(secondClicks, 1);
}

TEST(Look, PersianFontRightToLeftAndMissingPictures)
{
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Vazirmatn"));
    EXPECT_TRUE(QApplication::font().families().contains(QStringLiteral("Noto Sans Arabic")));

    EXPECT_FALSE(picture(QStringLiteral("home"), QSize(654, 527)).isNull());
    EXPECT_FALSE(treeIcon(25).isNull());
    // A missing picture is an empty one, and a page showing it still builds.
    EXPECT_TRUE(picture(QStringLiteral("no-such-picture"), QSize(10, 10)).isNull());
    EXPECT_TRUE(treeIcon(2).isNull());
    PicturePage page(QStringLiteral("no-such-picture"));
    EXPECT_EQ(page.size(), QSize(kPageWidth, kPageHeight));
}

TEST(Windows, SplashClosesItselfAfterItsTimeAndWaitBoxCentresOverItsWindow)
{
    TForm3 splash;
    EXPECT_EQ(splash.size(), QSize(456, 330));
    EXPECT_EQ(splash.Timer1->interval(), 2500);
    splash.Timer1->setInterval(50);
    QElapsedTimer clock;
    clock.start();
    splash.exec();  // modal until its own timer closes it
    EXPECT_GE(clock.elapsed(), 45);
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_FALSE(splash.isVisible());

    QWidget main;
    main.setGeometry(100, 100, 924, 613);
    main.show();
    TForm4 wait;
    wait.popUp(&main);
    EXPECT_TRUE(wait.isVisible());
    EXPECT_FALSE(wait.isModal());
    EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_LE((wait.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(wait.Label1->text(), QStringLiteral("... لطفا کمی منتظر بمانید "));
    wait.close();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
