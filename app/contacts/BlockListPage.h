// The block-list page ("فهرست مسدود", last under "سیستم ارسال"): the numbers no
// send writes to, with a filter, adding and removing by hand, import from a
// CSV/Excel file (the member import's readers) and export to CSV; and its
// settings group: the opt-out words a reply is compared with (empty: replies
// block nobody) and the optional confirmation reply with its text, kept in
// "optout.txt" of the program folder. varkul-cli block works on the same list.
#pragma once

#include "BlockList.h"
#include "ui/Page.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>

namespace varkul {
class Store;
}

namespace contacts {

// The rows of the list as the page's grid shows them.
class BlockListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<varkul::BlockedNumber> rows);
    const varkul::BlockedNumber& rowAt(int row) const { return rows_.at(row); }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<varkul::BlockedNumber> rows_;
};

class BlockListPage : public varkul::ui::Page {
    Q_OBJECT
public:
    // folder: the program folder ("optout.txt").
    BlockListPage(varkul::Store& store, const QString& folder, QWidget* parent = nullptr);

    QLineEdit* filterBox = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* grid = nullptr;
    BlockListModel* model = nullptr;
    QLineEdit* numberBox = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* exportButton = nullptr;
    QLineEdit* wordsBox = nullptr;
    QCheckBox* confirmBox = nullptr;
    QLineEdit* confirmTextBox = nullptr;
    QPushButton* saveSettingsButton = nullptr;

    // The date and time a number is added ["yyyy/mm/dd hh:mm" of today].
    std::function<QString()> stamp;
    // File dialogs [QFileDialog]; empty: nothing chosen.
    std::function<QString()> askImportPath, askExportPath;

    void reload();
    void addClick();
    void removeClick();
    void importClick();
    void exportClick();
    void saveSettingsClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString now() const;
    void loadSettings();

    varkul::Store& store_;
    QString folder_;
};

}  // namespace contacts
