/*
 * Keeps the targets and their ways of sending in two parallel arrays, where entry i of one belongs
 * to entry i of the other; GetSize reports 0 if their lengths ever differ. Both Add overloads end
 * in the one that appends to both arrays. Restricting the list and checking for absence build a
 * second list through Add and then replace this one, so m_From has to be carried over by hand.
 */
#include "users/CViaData.h"

#include "users/AbsenceQuestion.h"
#include "users/UserContainer.h"

#include <stdexcept>

namespace {
bool isEmail(CViaData::VIA v)
{
    return v != CViaData::VIA_LAN;
}
} // namespace

void CViaData::Reset()
{
    m_From.clear();
    m_To.clear();
    m_Via.clear();
}

void CViaData::Add(const QString& target, SEND_VIA send)
{
    if (target.isEmpty()) return;
    switch (send) {
    case SEND_LAN: Add(target, VIA_LAN); break;
    // The first e-mail target becomes the main recipient and later ones get copies: adding users
    // A, B and C by e-mail gives TO, CC, CC.
    case SEND_EMAIL_USER: Add(target, HasEmail() ? VIA_EMAIL_USER_CC : VIA_EMAIL_USER_TO); break;
    case SEND_EMAIL_ADDRESS: Add(target, HasEmail() ? VIA_EMAIL_ADDRESS_CC : VIA_EMAIL_ADDRESS_TO); break;
    default: break;
    }
}

void CViaData::Add(const QString& target, VIA via)
{
    const int i = m_To.find_index(target);
    // Dropped only if the entry found has the same way of sending; a target listed for LAN can be
    // added again for e-mail.
    if (i >= 0 && size_t(i) < m_Via.size() && m_Via[size_t(i)] == via) return;
    m_To.push_back(target);
    m_Via.push_back(via);
}

bool CViaData::HasEmail() const
{
    if (IsEmpty()) return false;
    for (const VIA v : m_Via)
        if (isEmail(v)) return true;
    return false;
}

bool CViaData::HasLan() const
{
    if (IsEmpty()) return false;
    for (const VIA v : m_Via)
        if (v == VIA_LAN) return true;
    return false;
}

int CViaData::restrict(bool email)
{
    // With no target of the wanted kind the list stays as it was, so a result of 0 does not mean
    // it was emptied.
    if (email ? !HasEmail() : !HasLan()) return 0;
    CViaData next;
    next.m_From = m_From;
    for (size_t i = 0; i < m_To.size(); ++i)
        if (isEmail(m_Via[i]) == email) next.Add(m_To[i], m_Via[i]);
    *this = next;
    return GetSize();
}

int CViaData::RestrictEmail()
{
    return restrict(true);
}

int CViaData::RestrictLan()
{
    return restrict(false);
}

QString CViaData::FirstEmailTo() const
{
    if (!HasEmail()) return {};
    // A user as main recipient is preferred to a bare address, whatever their order in the list.
    for (const VIA want : {VIA_EMAIL_USER_TO, VIA_EMAIL_ADDRESS_TO})
        for (size_t i = 0; i < m_To.size(); ++i)
            if (m_Via[i] == want) return m_To[i];
    return m_To.front();
}

QString CViaData::FirstTo() const
{
    if (IsEmpty()) return {};
    for (size_t i = 0; i < m_To.size(); ++i)
        if (m_Via[i] == VIA_LAN) return m_To[i];
    return FirstEmailTo();
}

int CViaData::CheckAbsense(bool, bool lan)
{
    if (IsEmpty()) return 0;
    try {
        // Built apart from the members, so an exception halfway through leaves the current list
        // whole.
        CViaData next;
        next.m_From = m_From;
        for (size_t i = 0; i < m_To.size(); ++i) {
            if (!lan || m_Via[i] != VIA_LAN) {
                next.Add(m_To[i], m_Via[i]);
                continue;
            }
            CGUser& users = AfxGetUser();
            const CGUserData* u = users.GetUserDataBySearchWhat(m_To[i], CGUser::SEARCH_IDENT, true);
            // A LAN target without a user record is left out of the new list.
            if (!u) continue;
            if (u->m_Absence == 0) {
                next.Add(m_To[i], m_Via[i]);
                continue;
            }
            // A copy, because AskAbsence may replace it with the substitute's ident while m_To
            // must stay unchanged.
            QString ident = m_To[i];
            switch (users::AskAbsence(ident, true)) {
            case users::AbsenceAnswer::SendAnyway: next.Add(m_To[i], m_Via[i]); break;
            case users::AbsenceAnswer::SendToSubstitute: next.Add(ident, m_Via[i]); break;
            default: break;
            }
        }
        *this = next;
    } catch (const CUserException&) {
        // No user list (or the dialog gave up): the list stays as it was.
    }
    return GetSize();
}
