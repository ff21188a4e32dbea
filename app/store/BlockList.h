// The block list: numbers that asked not to get messages any more, in a table of
// the groups database (so a backup carries it), and what decides that a
// received message asks for it.
//
//   blocklist   one row per number: `num` in the form the members use (an
//               Iranian mobile as 09…), `added` the date and time it was added
//               (Solar Hijri "yyyy/mm/dd hh:mm", as the status bar shows them),
//               `how` (kByReply, kByHand, kByImport), `matn` the reply's text
//               when a reply put it there, and `nkey`, the number without its
//               country or trunk prefix (recipients::normalisedNumber), unique:
//               +98…, 0098… and 09… are one number.
//
// The table is made when the groups database opens and it is missing (a
// database made before the list, or restored from an older backup); nothing
// else of that database changes. With the list empty every send is the send
// it always was.
//
// The opt-out words, and whether a confirmation goes back, live in the side
// file "optout.txt" of the program folder (shared by the window and
// varkul-cli receive). A received text asks to be blocked when, trimmed, with
// spaces and joiners taken out, Persian and Arabic-Indic digits made ASCII,
// Arabic yeh and kaf made Persian and letters case-folded, it equals one of
// the words folded the same way: "لغو", " لغو ۱۱ " and "STOP" do, "لغو نکنید"
// does not.
#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace varkul {

class Store;

namespace blocklist {

inline const QString kTable = QStringLiteral("blocklist");
inline const QString kCreate = QStringLiteral(
    "create table if not exists blocklist (num varchar(15) not null, added varchar(16), how varchar(10), "
    "matn text, nkey varchar(15) not null unique)");
// Its columns, as a restore checks them.
inline const QStringList kColumns{QStringLiteral("num"), QStringLiteral("added"), QStringLiteral("how"),
                                  QStringLiteral("matn"), QStringLiteral("nkey")};
// `how`
inline const QString kByReply = QStringLiteral("reply");
inline const QString kByHand = QStringLiteral("hand");
inline const QString kByImport = QStringLiteral("import");
// `how` in the window's words.
QString howText(const QString& how);

// The number as the list compares it: recipients::normalisedNumber.
QString key(const QString& number);
// The number as the list keeps it: ASCII digits (Persian and Arabic-Indic made
// ASCII) with a leading "+" kept; an Iranian mobile in any form as 09…
// (the form the members use). Nothing for a text of fewer than 3 digits or a
// number longer than 15 characters.
std::optional<QString> listForm(const QString& raw);

// --- opt-out words --------------------------------------------------------------
inline const QString kSettingsFile = QStringLiteral("optout.txt");
QStringList defaultWords();  // "لغو", "11", "لغو11", "stop"
inline const QString kDefaultConfirmText =
    QStringLiteral("شماره شما از فهرست دریافت کنندگان پیام حذف شد و دیگر پیامی از ما دریافت نخواهید کرد");

struct Settings {
    QStringList words = defaultWords();  // empty: replies never block
    bool confirm = false;                // send kDefaultConfirmText (or text) once per number
    QString confirmText = kDefaultConfirmText;
    bool operator==(const Settings&) const = default;
};
// The words of a settings box: split at spaces, commas and "،".
QStringList splitWords(const QString& text);
// The settings of folder's "optout.txt" (the defaults when it is missing or
// unreadable); read again only when the file changed.
Settings settings(const QString& folder);
bool saveSettings(const QString& folder, const Settings& s, QString* error);

// A received text as the words are compared.
QString foldReply(const QString& text);
bool isOptOut(const QString& text, const QStringList& words);

}  // namespace blocklist

// One number of the list.
struct BlockedNumber {
    QString num, added, how, matn;
};

// The list in the groups database of store (which must be open).
class BlockList {
public:
    explicit BlockList(Store& store) : store_(store) {}

    // Makes the table when it is missing. False with error on failure.
    static bool ensureTable(const QSqlDatabase& db, QString* error = nullptr);

    enum class Added { Added, Already, NotANumber, Failed };
    // added: the date and time the status bar shows ("yyyy/mm/dd hh:mm").
    Added add(const QString& number, const QString& how, const QString& added, const QString& matn = {});
    struct Counts {
        qint64 added = 0, already = 0, notNumbers = 0;
    };
    // Many numbers in one transaction (all or none); nullopt on failure.
    std::optional<Counts> addAll(const QStringList& numbers, const QString& how, const QString& added);
    // The rows of number (in any of its forms) go; how many went.
    std::optional<qint64> remove(const QString& number);
    std::optional<bool> contains(const QString& number);
    // Every row (those whose number or how contains filter), in the order added.
    std::optional<QList<BlockedNumber>> rows(const QString& filter = {});
    std::optional<qint64> count();
    // The keys of every number, for a send's lookups.
    std::optional<QSet<QString>> keys();

    QString lastError() const { return error_; }

private:
    QSqlDatabase db();
    bool fail(const QString& error);

    Store& store_;
    QString error_;
};

}  // namespace varkul
