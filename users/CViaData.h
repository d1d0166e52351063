#pragma once
// The targets of one sending of dictations, each with the way it goes (into a user's inbox over the
// network, or by e-mail as main or copy recipient), plus the sender's address.
#include "base/CFiles.h"

#include <QString>

#include <vector>

class CViaData
{
public:
    enum VIA {
        VIA_LAN = 0,
        VIA_EMAIL_USER_TO = 1,
        VIA_EMAIL_ADDRESS_TO = 2,
        VIA_EMAIL_USER_CC = 4,
        VIA_EMAIL_ADDRESS_CC = 5,
    };
    enum SEND_VIA { SEND_LAN = 0, SEND_EMAIL_USER = 1, SEND_EMAIL_ADDRESS = 2 };

    CViaData() = default;

    void Reset();
    void Add(const QString& target, SEND_VIA send);
    void Add(const QString& target, VIA via);

    int GetSize() const { return assert_valid() ? int(m_To.size()) : 0; }
    bool IsEmpty() const { return GetSize() == 0; }
    bool assert_valid() const { return m_To.size() == m_Via.size(); }
    bool HasEmail() const;
    bool HasLan() const;
    int RestrictEmail();
    int RestrictLan();
    QString FirstEmailTo() const;
    QString FirstTo() const;
    // Asks about absent users among the LAN targets (the first flag has no effect); the new count.
    int CheckAbsense(bool email, bool lan);

    const CFiles& GetToArray() const { return m_To; }
    const std::vector<VIA>& GetViaArray() const { return m_Via; }

    QString m_From; // the sender's e-mail address

private:
    int restrict(bool email);

    CFiles m_To;
    std::vector<VIA> m_Via;
};
