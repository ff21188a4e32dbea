/*
 * Builds the program settings page: two send options, three number boxes for the send timeout,
 * interval and retry count, a validity choice, and a message-centre number box with a save button.
 * A ModemOptions made for the main window's modem control is bound to the first six widgets. The
 * message-centre box is handed to the connection page, whose SpeedButton9Click does the saving.
 * When the main window has send settings, the three number boxes and the validity choice are kept
 * in step with them both ways.
 */
#include "ProgramSettingsPage.h"

#include "ConnectionPage.h"
#include "PageParts.h"
#include "SendSettings.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QAbstractItemView>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace varkul::modem {

// Six validity entries; their order is the index that cmbSMSValidity and
// ControlSettings::validityIndex share, and index 5 is "Max Time".
QStringList validityEntries()
{
    return {QStringLiteral("1 Hour"), QStringLiteral("6 Hours"), QStringLiteral("1 Day"),
            QStringLiteral("3 Days"), QStringLiteral("1 Week"),  QStringLiteral("Max Time")};
}

ProgramSettingsPage::ProgramSettingsPage(varkul::ui::FormMainBase& main, ConnectionPage& connection,
                                         QWidget* parent)
    : Page(QStringLiteral("تنظیمات برنامه"), parent)
{
    setObjectName(QStringLiteral("ProgramSettingsPage"));
    const QFont plain = varkul::ui::persianFont(9);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox3"));
    group->setFont(varkul::ui::persianFont(9, true));

    cbConcatenatedSMS = new QCheckBox(QStringLiteral("الحاق و ارسال پیامهای طولانی در قالب یک پیام"), group);
    cbConcatenatedSMS->setObjectName(QStringLiteral("cbConcatenatedSMS"));
    // Concatenated sending starts checked and automatic deletion of status reports starts
    // unchecked.
    cbConcatenatedSMS->setChecked(true);
    cbDeleteAllReport = new QCheckBox(QStringLiteral("حذف اتومات تمام گزارشات وضعیتها"), group);
    cbDeleteAllReport->setObjectName(QStringLiteral("cbDeleteAllReport"));
    cbDeleteAllReport->setChecked(false);

    // Makes a left-to-right number box that is at most 90 pixels wide, starts with value as its
    // text and also accepts Persian and Arabic-Indic digits.
    auto number = [&](const char* name, const char* value) {
        auto* e = new QLineEdit(QString::fromUtf8(value), group);
        e->setObjectName(QString::fromLatin1(name));
        e->setLayoutDirection(Qt::LeftToRight);
        e->setMaximumWidth(90);
        contacts::takeAsciiDigits(e);
        return e;
    };
    // The starting texts are "28", "1" and "1"; they are kept as text, so whatever the operator
    // types is what the send settings receive.
    teSendTimeout = number("teSendTimeout", "28");
    teSendInterval = number("teSendInterval", "1");
    teSendRetryTimes = number("teSendRetryTimes", "1");
    cmbSMSValidity = new QComboBox(group);
    cmbSMSValidity->setObjectName(QStringLiteral("cmbSMSValidity"));
    // The entries are English: the box and its drop-down list read left to right
    // ("1 Hour", never "Hour 1"). The list is a window of its own, and the box's
    // default item painter follows the application's direction: the list gets the
    // box's direction and an item painter that follows its list.
    cmbSMSValidity->setLayoutDirection(Qt::LeftToRight);
    cmbSMSValidity->setItemDelegate(new QStyledItemDelegate(cmbSMSValidity));
    cmbSMSValidity->view()->window()->setLayoutDirection(Qt::LeftToRight);
    cmbSMSValidity->view()->setLayoutDirection(Qt::LeftToRight);
    cmbSMSValidity->addItems(validityEntries());
    // Index 5, the last entry, "Max Time", is the starting choice.
    cmbSMSValidity->setCurrentIndex(5);
    cmbSMSValidity->setMaximumWidth(130);

    teSMSC = new QLineEdit(group);
    teSMSC->setObjectName(QStringLiteral("teSMSC"));
    teSMSC->setLayoutDirection(Qt::LeftToRight);
    teSMSC->setMaximumWidth(170);
    // The message-centre box accepts Persian and Arabic-Indic digits as well.
    contacts::takeAsciiDigits(teSMSC);
    SpeedButton9 = new QToolButton(group);
    SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
    SpeedButton9->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SpeedButton9->setToolTip(QStringLiteral("ثبت شماره مرکز پیام"));
    SpeedButton9->setAutoRaise(true);

    for (QWidget* w : std::initializer_list<QWidget*>{cbConcatenatedSMS, cbDeleteAllReport, teSendTimeout,
                                                      teSendInterval, teSendRetryTimes, cmbSMSValidity, teSMSC})
        w->setFont(plain);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    // Adds a form row and gives the field the label's text as its accessible name.
    auto row = [&](const QString& text, QWidget* field) {
        auto* l = new QLabel(text, group);
        l->setFont(plain);
        field->setAccessibleName(text);
        form->addRow(l, field);
    };
    row(QStringLiteral("زمان اتمام مهلت ارسال"), teSendTimeout);
    row(QStringLiteral("زمان بین ارسالهای پیاپی"), teSendInterval);
    row(QStringLiteral("زمان تلاش مجدد ارسال"), teSendRetryTimes);
    row(QStringLiteral("مدت زمان اعتبار پیام"), cmbSMSValidity);
    auto* smscRow = new QWidget(group);
    auto* smscLayout = new QHBoxLayout(smscRow);
    smscLayout->setContentsMargins(0, 0, 0, 0);
    smscLayout->addWidget(teSMSC);
    smscLayout->addWidget(SpeedButton9);
    smscLayout->addStretch();
    row(QStringLiteral("شماره مرکز پیام"), smscRow);
    // row() named the container widget, so the line edit inside it is named here as well.
    teSMSC->setAccessibleName(QStringLiteral("شماره مرکز پیام"));

    auto* box = new QVBoxLayout(group);
    box->setContentsMargins(16, 20, 16, 16);
    box->setSpacing(12);
    box->addWidget(cbConcatenatedSMS);
    box->addWidget(cbDeleteAllReport);
    box->addSpacing(8);
    box->addLayout(form);

    // The holder gets a fixed geometry inside the content rectangle, and the stretch below the
    // group keeps the group at the top.
    const QRect area = contentRect().adjusted(12, 4, -12, -10);
    auto* holder = new QWidget(this);
    holder->setGeometry(area);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group);
    outer->addStretch();

    // The options object belongs to this page and works on the main window's modem control through
    // the six widgets bound to it.
    options = new ModemOptions(main.KylixSMS, this);
    options->bindSettingsPage(cbConcatenatedSMS, cbDeleteAllReport, teSendTimeout, teSendInterval,
                              teSendRetryTimes, cmbSMSValidity);

    // The connection page reads the message-centre number from this page's box, and this page's
    // save button calls its handler.
    connection.teSMSC = teSMSC;
    connect(SpeedButton9, &QToolButton::clicked, &connection, &ConnectionPage::SpeedButton9Click);

    // The four send settings: these boxes edit them (their texts as typed) and show them.
    if (varkul::sending::SendSettings* settings = main.sendSettings) {
        // Starts from the current control settings and replaces only these four fields, so the
        // other fields keep their values.
        auto edit = [this, settings] {
            varkul::sending::ControlSettings c = settings->control();
            c.sendTimeout = teSendTimeout->text();
            c.sendInterval = teSendInterval->text();
            c.sendRetryTimes = teSendRetryTimes->text();
            c.validityIndex = cmbSMSValidity->currentIndex();
            settings->setControl(c);
        };
        for (QLineEdit* e : {teSendTimeout, teSendInterval, teSendRetryTimes})
            connect(e, &QLineEdit::textChanged, this, edit);
        connect(cmbSMSValidity, &QComboBox::currentIndexChanged, this, edit);
        connect(settings, &varkul::sending::SendSettings::controlChanged, this, [this, settings] {
            const varkul::sending::ControlSettings& c = settings->control();
            const std::pair<QLineEdit*, QString> boxes[] = {
                {teSendTimeout, c.sendTimeout}, {teSendInterval, c.sendInterval}, {teSendRetryTimes, c.sendRetryTimes}};
            // Only a box whose text differs is set, so a box that already shows the value emits no
            // textChanged and does not call edit again.
            for (const auto& [box, text] : boxes)
                if (box->text() != text)
                    box->setText(text);
            if (cmbSMSValidity->currentIndex() != c.validityIndex)
                cmbSMSValidity->setCurrentIndex(c.validityIndex);
        });
        // Writes the boxes' current texts and validity index into the send settings once, at
        // construction.
        edit();
    }
}

}  // namespace varkul::modem
