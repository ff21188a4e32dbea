// The credit needed for the next group send, without widgets:
// price per message part × parts per message × members of the group, in 64 bits.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace varkul::calculator {

inline const QString kNoPrice = QStringLiteral("لطفا مبلغ هر پیام با توجه به سیم کارت در حال استفاده و تعرفه فعلی را وارد نمائید");
inline const QString kNoGroup = QStringLiteral("لطفا نام گروه مورد نظر را انتخاب نمائید");
inline const QString kNoParts = QStringLiteral("لطفا تعداد بخش های متن پیام را مشخص نمائید");
inline const QString kFailed = QStringLiteral("به دلیل بروز مشکل ادامه محاسبات امکان پذیر نمی باشد");
inline const QString kTooLarge = QStringLiteral("عدد وارد شده یا نتیجه محاسبه بیش از حد بزرگ است و قابل محاسبه نمی باشد");

// A whole number of any length made of digits (Latin or Persian), blanks around it
// allowed. nullopt when the text is empty, holds anything else, or exceeds 64 bits;
// tooLarge (when given) tells the last case apart.
std::optional<qint64> parseWhole(const QString& text, bool* tooLarge = nullptr);

// The part count of the modem control's coding information "count,limit,coding":
// all digits of its first field ("12,70,UCS2" -> "12"); empty when there are none.
QString partsFromCodingInfo(const QString& info);

struct Outcome {
    QString message;                 // the refusal or failure to show; empty on success
    std::optional<qint64> credit;    // set on success
};

// The calculation with its checks in order: price (empty, zero or no whole number),
// group chosen, part count (empty, zero or no whole number), then the product. A
// price, part count or product beyond 64 bits gives kTooLarge; a member count that
// cannot be read gives kFailed.
Outcome computeCredit(const QString& priceText, bool groupChosen, const QString& partsText,
                      const std::function<std::optional<qint64>()>& memberCount);

} // namespace varkul::calculator
