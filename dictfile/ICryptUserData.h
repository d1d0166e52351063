#pragma once
// What the password dialogs use of the logged-in user's record: the login name, the default encryption
// password and the passwords kept per author. Filled later by the users library (its user record, handed to
// the password dialogs per call, not installed); changes are made in memory
// only, storing the record is the caller's business.
#include <QString>

class ICryptUserData
{
public:
    virtual ~ICryptUserData() = default;
    // The name of the user's section in the user definition file; compared exactly with an author.
    virtual QString GetLoginName() const = 0;
    virtual QString GetDefaultCryptPassword() const = 0;
    virtual void SetDefaultCryptPassword(const QString& password) = 0;
    // Authors are looked up by exact (byte-wise) comparison; false when the author has no entry.
    virtual bool GetAuthorPassword(const QString& author, QString& password) const = 0;
    // Replaces the author's entry or adds one.
    virtual void SetAuthorPassword(const QString& author, const QString& password) = 0;
};
