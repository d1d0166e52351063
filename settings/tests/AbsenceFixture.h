#pragma once
// A user file for the absence topic and question: the logged-in user, two users whose names begin
// alike, two users of one name, a user without a name, an absent user, a user without an inbox, and two
// absent recipients, one with a substitute, a note and a day of return, one with none of them.
#include "platform/IniFile.h"
#include "settings/tests/TopicFixture.h"

namespace settingstest {

class AbsenceFixture : public TopicFixture
{
protected:
    void SetUp() override
    {
        TopicFixture::SetUp();
        container.Logoff();
        auto user = [this](const char* section, const char* name, const char* ident, const QByteArray& more = {}) {
            return QByteArray("[") + section + "]\r\nNAME=" + name + "\r\nIDENT=" + ident
                + "\r\nMAIL_PATH=" + dir.file(QString::fromLatin1(section)).toUtf8() + "\r\n" + more;
        };
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            user("me", "Mia Self", "ME", "DESKTOP=" + dir.file("work").toUtf8() + "\r\nACCESS_LEVEL=4\r\n")
                + user("anna", "Anna", "AN2") + user("ann", "Ann", "AN1") + user("max1", "Max Weber", "MW1")
                + user("max2", "Max Weber", "MW2") + user("noname", "", "NN")
                + user("away", "Away", "AW", "Absence=1\r\n") + "[noinbox]\r\nNAME=No Inbox\r\nIDENT=NI\r\n"
                + user("gone", "Gina Gone", "GG",
                    "Absence=1\r\nAbsenceIdent=AN1\r\nAbsenceMessage=Back soon\r\nAbsenceUntil=46023.000000\r\n")
                + user("gone2", "", "G2", "Absence=1\r\nAbsenceUntil=0.000000\r\n")));
        ASSERT_TRUE(container.CGUser::Init(usersIni, false, QString(), false));
        ASSERT_EQ(container.Login(QStringLiteral("me"), false), CGUser::LOGIN_OK);
    }
    CGUserData& me() { return container.GetUserData(QString()); }
    // A key of a section as the file holds it now; empty when missing.
    QString stored(const QString& section, const QString& key)
    {
        return platform::IniFile(usersIni).value(section, key).value_or(QString());
    }
};

} // namespace settingstest
