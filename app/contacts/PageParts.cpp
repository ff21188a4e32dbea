#include "PageParts.h"

#include "GroupListModel.h"
#include "ui/Look.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>

#include <memory>

namespace contacts {

QString& currentGroupName()
{
    static QString name;
    return name;
}

void bindGroupPicker(QComboBox* picker, varkul::GroupListModel* list)
{
    picker->setModel(list);
    picker->setModelColumn(list->gnameColumn());
    picker->setCurrentIndex(-1);
    picker->setMaxVisibleItems(16);
    // The shown name survives the list being closed and read again; a group
    // no longer listed after a read is forgotten.
    auto kept = std::make_shared<QString>();
    QObject::connect(list, &QAbstractItemModel::modelAboutToBeReset, picker, [picker, list, kept] {
        if (list->rowCount() > 0)
            *kept = pickedGroup(picker);
    });
    QObject::connect(list, &QAbstractItemModel::modelReset, picker, [picker, list, kept] {
        picker->setModelColumn(list->gnameColumn());
        const int row = kept->isEmpty() ? -1 : list->rowOfName(*kept);
        picker->setCurrentIndex(row);
        if (row < 0 && list->rowCount() > 0)
            kept->clear();
    });
}

QString pickedGroup(const QComboBox* picker)
{
    return picker->currentIndex() < 0 ? QString() : picker->currentText();
}

void paintEntryBox(QWidget* box, bool enabled)
{
    const QColor colour = enabled ? QColor(230, 242, 255) : QColor(255, 223, 223);
    QPalette pal = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, colour);
    box->setPalette(pal);
    box->setEnabled(enabled);
}

QLabel* caption(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    if (bold)
        label->setFont(varkul::ui::persianFont(9, true));
    // A leading colon belongs at the visual left end: lay the line out left to
    // right, where the colon then sits before the Persian run.
    if (text.trimmed().startsWith(u':'))
        label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace contacts
