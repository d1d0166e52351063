/*
 * Converts between the stored day number and a QDate, flooring away the time of day, so 45000.75
 * gives the same day as 45000.
 */
#include "settings/AbsenceDate.h"

#include <cmath>

namespace settings {

QDate AbsenceDate(double number)
{
    if (!std::isfinite(number) || number < 1.0) return {};
    const QDate day = AbsenceDateZero().addDays(qint64(std::floor(number)));
    return day.isValid() ? day : QDate();
}

double AbsenceDateNumber(const QDate& day)
{
    if (!day.isValid() || day <= AbsenceDateZero()) return 0.0;
    return double(AbsenceDateZero().daysTo(day));
}

} // namespace settings
