/*
 * Shows a USSD reply in a fixed-size modal dialog. The constructor builds a read-only text box and
 * an OK button that accepts the dialog. showReply fills the box with the text's display form and
 * then blocks in exec until OK is pressed.
 */
#include "UssdReplyWindow.h"

#include "DisplayText.h"
#include "ui/Look.h"

#include <QVBoxLayout>

TFormUSSD::TFormUSSD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUSSD"));
    setWindowTitle(QStringLiteral("Answer ..."));
    // Caption only: no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(360, 200);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    // Without auto-fill the palette's window colour would not be painted behind the children.
    setAutoFillBackground(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLayoutDirection(Qt::RightToLeft);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormUSSD::showReply(const QString& text)
{
    Memo1->setPlainText(varkul::mailboxes::displayText(text, varkul::mailboxes::DisplayLines::Many));
    exec();
}
