/*
 * Converts each yyyy-MM-dd argument, or today's date when none is given, to the solar Hijri date
 * from tarikh, and prints one per line. A single malformed argument prints nothing and returns
 * usage().
 */
#include "Commands.h"

#include "SolarHijri.h"

#include <QDate>
#include <QRegularExpression>
#include <cstdio>

namespace varkul::cli {

int dateCommand(const QStringList& args)
{
    static const QRegularExpression format(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    QList<QDate> dates;
    for (const QString& arg : args) {
        const QDate date = QDate::fromString(arg, QStringLiteral("yyyy-MM-dd"));
        // Both tests are needed: 2023-02-30 fits the digit pattern but is not a valid date.
        if (!format.match(arg).hasMatch() || !date.isValid()) {
            std::fprintf(stderr, "varkul-cli date: not a date: %s\n", qPrintable(arg));
            return usage();
        }
        dates << date;
    }
    if (dates.isEmpty())
        dates << QDate::currentDate();
    for (const QDate& date : dates)
        std::printf("%s\n", qPrintable(tarikh(date).slashed()));
    return 0;
}

} // namespace varkul::cli
