#pragma once
// The day of return as the user file keeps it: a date number (days since 30 December 1899, the fraction
// the time of day). The zero date means that no day is set.
#include <QDate>

namespace settings {

inline QDate AbsenceDateZero()
{
    return QDate(1899, 12, 30);
}

// The day of a stored number; a null date for the zero date (and for anything before it, which the
// file reader also takes as none).
QDate AbsenceDate(double number);
// The stored number of a day at midnight; 0 for a null date.
double AbsenceDateNumber(const QDate& day);

} // namespace settings
