// The start-up password record "ams32.dll" of the program folder, without widgets.
//
// A record written here is one line: the Argon2id hash of the password in libsodium's
// standard text form ("$argon2id$v=19$m=...,t=...,p=...$salt$digest"), made with a
// fresh random salt. It holds no readable copy of the password. A record whose trimmed
// text has 30 characters or fewer is a clear-text record and is compared as text, so
// such records still open the program. A password counts as set when the trimmed
// record is not empty.
#pragma once

#include <QString>

#include <optional>

namespace varkul::security {

inline const QString kRecordFile = QStringLiteral("ams32.dll");
inline constexpr int kMaxLength = 30;   // entry boxes; longer records are hashes

// Texts of the security page and the prompt.
inline const QString kDigitsOnly = QStringLiteral("لطفا فقط از اعداد استفاده نمایید");
inline const QString kEnterBoth = QStringLiteral("لطفا رمز ورود جدید و تکرار آن را وارد نمایید");
inline const QString kMismatch = QStringLiteral("خطا : رمز وارد شده با تکرار آن مطابقت ندارد");
inline const QString kDone = QStringLiteral("عملیات با موفقیت انجام گردید");
inline const QString kWriteFailed = QStringLiteral("خطا : به دلیل عدم دسترسی کامل به سیستم , تعیین رمز ورود ممکن نمی باشد");
inline const QString kWrongPassword = QStringLiteral("رمز وارد شده صحیح نمی باشد");
inline const QString kClosing = QStringLiteral("به دلیل حفظ امنیت , برنامه بسته خواهد شد");
inline const QString kPromptText = QStringLiteral("لطفا رمز عبور خود را وارد نماييد");

// folder + "ams32.dll".
QString recordPath(const QString& folder);

// The trimmed record text: empty when there is no record (or it is empty); nullopt
// with *error set when the file exists but cannot be read, or when it is damaged:
// longer than a clear-text record but no Argon2 hash within libsodium's limits
// (work factors above its "sensitive" limits would hang the start or take
// gigabytes of memory).
std::optional<QString> readRecord(const QString& folder, QString* error = nullptr);

// True when record is an Argon2id or Argon2i hash in the standard text form whose
// work factors lie between libsodium's minimum and its "sensitive" limits.
bool hashWithinLimits(const QString& record);

// The message for a damaged record at path.
QString damagedText(const QString& path);

// A new hashed record for password (an empty text when hashing fails).
QString makeRecord(const QString& password);

// True when entry opens a record: the hash verifies, or, for a clear-text record,
// the texts are equal. An empty record or entry matches nothing, nor does a
// hashed record outside the limits (hashWithinLimits).
bool matches(const QString& record, const QString& entry);

// Writes a new hashed record for password as the whole file. False when it fails.
bool writeRecord(const QString& folder, const QString& password);

// Deletes the record; a failure is not reported.
void removeRecord(const QString& folder);

// Overwrites the characters of text with zeros and empties it.
void wipe(QString& text);

} // namespace varkul::security
