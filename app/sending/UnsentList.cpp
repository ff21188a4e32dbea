/*
 * Keeps the list of members a send did not reach: rows in the store's unsent table plus two side
 * files, one a header naming the send and one holding its text. begin fixes the send's date, time,
 * mode and text. prepare empties a list left by an earlier send. record and recordRest store
 * members and write both files once, before the first row. Failures to write files or empty the
 * table throw SendError, while rows that cannot be stored are only counted. Members whose outcome
 * is unknown are appended, one line each, to a separate text file.
 */
#include "UnsentList.h"

#include "BlockList.h"
#include "Store.h"
#include "TextFile.h"

#include <QFile>

namespace varkul::sending {

QString unsentHeader(const QString& date, const QString& time, bool allGroups, const QString& currentGroup)
{
    const QString crlf = QStringLiteral("\r\n");
    QString s = QStringLiteral("تاریخ عملیات : ") + date + crlf + QStringLiteral("زمان عملیات : ") + time + crlf;
    if (allGroups)
        s += QStringLiteral("گروه ارسال  : کلیه گروه ها") + crlf
             + QStringLiteral("ذخیره ارسالهای ناموفق از اولین گروه تا انتهای گروه : ") + currentGroup + crlf;
    else
        s += QStringLiteral("گروه ارسال  : ") + currentGroup + crlf
             + QStringLiteral("ذخیره ارسالهای ناموفق از ابتدا تا انتهای گروه : ") + currentGroup + crlf;
    return s;
}

QString unsentNotStoredText(qint64 count, const QString& reason)
{
    return QStringLiteral("%1 شماره در لیست شماره های ارسال نشده ثبت نشد :").arg(count) + QLatin1Char('\n') + reason;
}

QString unknownText(qint64 count)
{
    return QStringLiteral("مودم به %1 پیام پاسخ نداد و معلوم نیست فرستاده شده اند یا نه ؛ این شماره ها در فایل «%2» ثبت شدند و دوباره ارسال نمی شوند")
        .arg(count)
        .arg(kUnknownFile);
}

UnsentList::UnsentList(Store& store, const QString& folder) : store_(store), folder_(folder) {}

void UnsentList::recordUnknown(const CursorRow& member, const QString& text)
{
    const QString path = folder_ + kUnknownFile;
    QString content;
    QString error;
    if (TextFile::read(path, content, &error) == TextFile::Status::Failed)
        throw SendError(error);
    // A new or empty file starts with the note line; otherwise a missing final newline is added so
    // the entry starts its own line.
    if (content.isEmpty())
        content = kUnknownNote + QLatin1Char('\n');
    else if (!content.endsWith(QLatin1Char('\n')))
        content += QLatin1Char('\n');
    QString name = member.nameNull ? QString() : member.name;
    // The space goes in only when both parts are present: a null name with family "X" gives "X".
    if (!member.familyNull)
        name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + member.family;
    QString flat = text;
    // Line breaks become spaces so each member stays on one tab-separated line: "a\r\nb" becomes
    // "a  b".
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    content += date_ + QLatin1Char(' ') + time_ + QLatin1Char('\t') + member.num + QLatin1Char('\t') + name
               + QLatin1Char('\t') + flat + QLatin1Char('\n');
    if (TextFile::write(path, content, &error) != TextFile::Status::Ok)
        throw SendError(error);
}

void UnsentList::begin(const QString& date, const QString& time, bool allGroups, const QString& text)
{
    date_ = date;
    time_ = time;
    allGroups_ = allGroups;
    text_ = text;
    // Clearing the flags makes the next writeFiles write both files again for this send.
    headerWritten_ = messageWritten_ = open_ = false;
    notStored_ = 0;
    notStoredError_.clear();
}

void UnsentList::clearAll()
{
    // The list counts as closed from here, even if emptying it then throws.
    open_ = false;
    if (!store_.clearUnsent())
        throw SendError(store_.lastError());
    for (const QString& name : {kPosFile, kLsnFile}) {
        QFile f(folder_ + name);
        // A missing file is skipped; only a removal that fails throws.
        if (f.exists() && !f.remove())
            throw SendError(QStringLiteral("Cannot delete file %1. %2").arg(f.fileName(), f.errorString()));
    }
    if (cleared)
        cleared();
}

void UnsentList::prepare()
{
    // A header file left over means an earlier list still stands, so it is emptied before the
    // table is checked.
    if (QFile::exists(folder_ + kPosFile))
        clearAll();
    if (!store_.tableExists(store::kUnsentTable))
        throw SendError(store_.lastError().isEmpty() ? QStringLiteral("Table nosend does not exist")
                                                     : store_.lastError());
    open_ = true;
}

void UnsentList::writeFiles()
{
    QString error;
    if (!headerWritten_) {
        if (TextFile::write(folder_ + kPosFile, unsentHeader(date_, time_, allGroups_, currentGroup_), &error)
            != TextFile::Status::Ok)
            throw SendError(error);
        headerWritten_ = true;
    }
    if (!messageWritten_) {
        if (TextFile::write(folder_ + kLsnFile, text_, &error) != TextFile::Status::Ok)
            throw SendError(error);
        messageWritten_ = true;
    }
}

void UnsentList::setBlocked(const QSet<QString>& keys)
{
    blocked_ = keys;
}

bool UnsentList::record(const CursorRow& member)
{
    // The block keys are read once and then kept; if they cannot be read, an empty set is used and
    // nobody is skipped.
    if (!blocked_)
        blocked_ = BlockList(store_).keys().value_or(QSet<QString>());
    // A blocked member returns true, so recordRest counts it as stored.
    if (!blocked_->isEmpty() && blocked_->contains(blocklist::key(member.num)))
        return true;  // blocked: nobody sends to it again
    // Both files are written before the first row is stored, so the table never holds rows without
    // their header and text.
    writeFiles();
    if (store_.appendUnsent(member.nameNull ? QString() : member.name, member.familyNull ? QString() : member.family,
                            member.num))
        return true;
    ++notStored_;
    notStoredError_ = store_.lastError();
    return false;
}

bool UnsentList::remove(qint64 rowid)
{
    return store_.deleteRow(store::kUnsentTable, rowid);
}

void UnsentList::rewriteFiles()
{
    headerWritten_ = messageWritten_ = false;
    writeFiles();
}

qint64 UnsentList::recordRest(MemberCursor& cursor, qint64 limit)
{
    qint64 n = 0;
    CursorRow row;
    // A limit of zero or below reads nothing and writes no files.
    if (limit <= 0)
        return 0;
    writeFiles();
    const bool batch = store_.beginGroupsBatch();
    qint64 stored = 0;
    while (n < limit && cursor.next(row)) {
        if (record(row))
            ++stored;
        ++n;
    }
    // If the batch commit fails, every record that returned true is added to the count of rows not
    // stored. For example, 5 rows read with 4 stored and 1 refused gives 5 rows not stored.
    if (batch && !store_.commitGroupsBatch()) {  // the batch's rows are lost with it
        notStored_ += stored;
        notStoredError_ = store_.lastError();
    }
    return n;
}

qint64 UnsentList::rowCount() const
{
    // When the count cannot be read, 0 is used.
    return store_.memberCount(store::kUnsentTable).value_or(0);
}

QString UnsentList::retryQuestion() const
{
    return QStringLiteral("به دلیل بروز مشکل در شبکه، ارسال پیام به ") + QString::number(rowCount())
           + QStringLiteral(" شماره با مشکل مواجه گردید") + QStringLiteral("\r\r      ")
           + QStringLiteral("آیا موافقید جهت ارسال پیام، به شماره های مذکور مجددا تلاش گردد؟");
}

void UnsentList::clearAfterResend()
{
    clearAll();
}

}  // namespace varkul::sending
