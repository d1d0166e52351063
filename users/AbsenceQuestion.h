#pragma once
// The question shown when a dictation is to be sent to an absent user. The settings pages build the
// dialog and install it; until then an absent user is kept, as when the question is answered with OK.
#include <QString>

namespace users {

enum class AbsenceAnswer {
    SendAnyway, // IDOK
    SendToSubstitute, // button 1512: the ident has been replaced by the substitute's
    DoNotSend, // cancel
};

class IAbsenceQuestion
{
public:
    virtual ~IAbsenceQuestion() = default;
    // ident: the absent user's IDENT, replaced by the substitute's on SendToSubstitute. lan: the target
    // is a LAN target. May throw CUserException (no such user).
    virtual AbsenceAnswer Ask(QString& ident, bool lan) = 0;
};

// Not owned; null removes it.
void SetAbsenceQuestion(IAbsenceQuestion* question);
AbsenceAnswer AskAbsence(QString& ident, bool lan);

} // namespace users
