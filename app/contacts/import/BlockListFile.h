#pragma once
// The block list in and out of files: numbers from a CSV/TSV, .xlsx, .ods or .xls
// file (the member import's readers: the number column of a header row, or the
// column of phone numbers; a file of one column is that column), and the list as
// CSV. The window's block-list page and `varkul-cli block` use these.

#include "BlockList.h"

#include <QString>

#include <optional>

namespace varkul {
class Store;
}

namespace contacts::import {

struct BlockImport {
    bool ok = false;
    QString error;                    // when not ok: why nothing was added
    varkul::BlockList::Counts counts;  // added, already on the list, not numbers
};
// Adds every number of the file (how: imported; added: the date and time shown),
// all in one transaction.
BlockImport importBlockList(varkul::Store& store, const QString& path, const QString& added);

// Writes the list as CSV: a header row, then number, when added, how, the reply's
// text. The number of rows written, or nullopt with error.
std::optional<qint64> exportBlockList(varkul::Store& store, const QString& path, QString* error = nullptr);

namespace msg {
inline const QString BlockImported = QStringLiteral("%1 شماره به فهرست مسدود افزوده شد ، %2 شماره از قبل در فهرست بود و %3 ردیف شماره نبود");
}  // namespace msg

}  // namespace contacts::import
