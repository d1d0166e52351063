#include "users/AbsenceQuestion.h"

#include <atomic>

namespace users {

namespace {
std::atomic<IAbsenceQuestion*> g_question {nullptr};
}

void SetAbsenceQuestion(IAbsenceQuestion* question)
{
    g_question.store(question);
}

AbsenceAnswer AskAbsence(QString& ident, bool lan)
{
    IAbsenceQuestion* q = g_question.load();
    // Until the settings pages install the question, an absent user is kept.
    return q ? q->Ask(ident, lan) : AbsenceAnswer::SendAnyway;
}

} // namespace users
