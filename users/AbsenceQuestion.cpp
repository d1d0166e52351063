#include "users/AbsenceQuestion.h"

#include "platform/ServiceRoot.h"

namespace users {

void SetAbsenceQuestion(IAbsenceQuestion* question)
{
    platform::ServiceRoot::process().install<IAbsenceQuestion>(question);
}

AbsenceAnswer AskAbsence(QString& ident, bool lan)
{
    IAbsenceQuestion* q = platform::ServiceRoot::get<IAbsenceQuestion>();
    // Until the settings pages install the question, an absent user is kept.
    return q ? q->Ask(ident, lan) : AbsenceAnswer::SendAnyway;
}

} // namespace users
