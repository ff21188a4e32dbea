#pragma once
// The import dialog of the edit-groups page: a file, a preview of its first rows with a
// column chooser above each column, the import with a progress bar and a cancel button,
// then the count imported and the rejected rows, which can be saved as CSV.

#include "GroupListModel.h"
#include "MemberImport.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace varkul {
class Store;
}

namespace contacts {

class MemberImportDialog : public QDialog {
    Q_OBJECT
public:
    MemberImportDialog(varkul::Store& store, const varkul::Group& group, QWidget* parent = nullptr);

    // Reads the file and fills the preview; false (with the reason shown) when it
    // could not be read.
    bool loadFile(const QString& path);
    // The columns as the chooser says them.
    QList<import::Field> chosenFields() const;

    QLabel* fileLabel = nullptr;
    QPushButton* btnChooseFile = nullptr;
    QCheckBox* chkHeaderRow = nullptr;     // the first row names the columns
    QTableWidget* gridPreview = nullptr;   // row 0: the column choosers
    QPushButton* btnImport = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblResult = nullptr;
    QTableWidget* gridRejects = nullptr;
    QPushButton* btnSaveRejects = nullptr;
    QPushButton* btnClose = nullptr;

    // --- handlers ---------------------------------------------------------------
    void btnChooseFileClick();
    void btnImportClick();
    void btnCancelClick();
    void btnSaveRejectsClick();
    // Saves the rejects to path (the save button asks for it).
    bool saveRejectsTo(const QString& path);

    const import::ImportResult& result() const { return result_; }
    int importedCount() const { return result_.outcome == import::ImportResult::Imported ? result_.imported : 0; }

private:
    void fillPreview();
    void setBusy(bool busy);

    varkul::Store& store_;
    varkul::Group group_;
    import::Table table_;
    import::ImportResult result_;
    bool cancel_ = false;
};

}  // namespace contacts
