#pragma once
// The GS1 mod-10 check digit, shared by recorder serial numbers and the messaging id of dictations.
#include <QStringView>

namespace Utils {

// The check digit (0 to 9) that completes digits; -1 when the text is empty or holds a non-digit.
// Weights run from the right: 3 for the last digit, 1 for the one before it, and so on.
int Gs1CheckDigit(QStringView digits);

} // namespace Utils
