/*
 * Moves the block list to and from files. importBlockList reads the file with readFile, finds the
 * number column with guessColumns (or takes the only column), cleans each data cell with
 * numberCell and hands the whole list to BlockList::addAll. exportBlockList writes a header row
 * and then the list's rows through writeCsv.
 */
#include "BlockListFile.h"

#include "MemberImport.h"
#include "Store.h"

namespace contacts::import {

BlockImport importBlockList(varkul::Store& store, const QString& path, const QString& added)
{
    BlockImport r;
    const Table table = readFile(path);
    if (!table.error.isEmpty()) {
        r.error = table.error;
        return r;
    }
    if (table.rows.isEmpty()) {
        r.error = msg::EmptyFile;
        return r;
    }
    const ColumnGuess guess = guessColumns(table);
    qsizetype column = guess.fields.indexOf(Field::Number);
    // A one-column file with no recognised number column is taken as all numbers.
    if (column < 0 && table.columnCount() == 1)
        column = 0;
    if (column < 0) {
        r.error = msg::NoNumberColumn;
        return r;
    }
    QStringList numbers;
    for (qsizetype i = guess.headerRow ? 1 : 0; i < table.rows.size(); ++i) {
        QString reason;
        // A cell that numberCell refuses goes in as an empty string, so it keeps its place in the
        // list given to addAll.
        numbers << numberCell(table.rows.at(i).value(column), &reason).value_or(QString());
    }
    varkul::BlockList list(store);
    const std::optional<varkul::BlockList::Counts> counts = list.addAll(numbers, varkul::blocklist::kByImport, added);
    if (!counts) {
        r.error = list.lastError();
        return r;
    }
    r.ok = true;
    r.counts = *counts;
    return r;
}

std::optional<qint64> exportBlockList(varkul::Store& store, const QString& path, QString* error)
{
    varkul::BlockList list(store);
    const auto rows = list.rows();
    if (!rows) {
        if (error)
            *error = list.lastError();
        return std::nullopt;
    }
    QList<QStringList> out{{fieldCaption(Field::Number), QStringLiteral("تاریخ افزودن"), QStringLiteral("نحوه افزودن"),
                            QStringLiteral("متن پاسخ")}};
    for (const varkul::BlockedNumber& b : *rows)
        out.append({b.num, b.added, varkul::blocklist::howText(b.how), b.matn});
    if (!writeCsv(path, out, error))
        return std::nullopt;
    // The count excludes the header row.
    return rows->size();
}

}  // namespace contacts::import
