#pragma once
// The member grid of both group pages: a table over a MemberTableModel that
// keeps a row in edit mode until it is stored. Leaving a changed row stores it;
// when the table refuses the row, the grid stays on it and reports why.
// Insert adds an empty row; Down on the last row appends one; Escape drops the
// pending edit.

#include "MemberTableModel.h"

#include <QPointer>
#include <QTableView>

namespace contacts {

class MemberGrid : public QTableView {
    Q_OBJECT
public:
    explicit MemberGrid(QWidget* parent = nullptr);

    // Binds the grid to `model` (the grid does not own it).
    void setMemberModel(MemberTableModel* model);
    MemberTableModel* memberModel() const { return model_; }

    // Writes the text of an open cell editor into the model.
    void commitEditor();
    // Stores the pending edit, if any. False when refused: refused() was emitted
    // and the row stays in edit mode.
    bool postPending();

signals:
    // The table refused a row; the page shows the text in an error box.
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class MemberGridGuard;
    friend class MemberGridDelegate;
    // Called before the current row moves to `row`; returns the row to move to,
    // or -1 to stay.
    int leavingRowFor(int row);

    MemberTableModel* model_ = nullptr;
    QPointer<QWidget> editor_;
};

}  // namespace contacts
