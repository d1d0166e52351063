/*
 * Turns a day count from 30 December 1899 into locale text: a time, a date or both.
 */
#include "mail/CEmailCfgUIBase.h"

#include <cmath>

namespace mail {

QString FormatDayNumber(double days)
{
    const double whole = std::trunc(days);
    // The fraction runs forward even for negative days: -1.25 gives 29 December 1899, 06:00.
    const qint64 ms = qRound64(std::fabs(days - whole) * 86400000.0);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    const QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
    const QLocale locale;
    if (whole == 0.0) return locale.toString(time, QLocale::LongFormat);
    if (ms == 0) return locale.toString(date, QLocale::ShortFormat);
    return locale.toString(QDateTime(date, time), QLocale::ShortFormat);
}

} // namespace mail
