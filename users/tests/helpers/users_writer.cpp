// Test helper: a second workstation on the same user definition file.
//   users_writer access <file> <user> <level>      reads the file, sets the user's ACCESS_LEVEL, updates it
//   users_writer authors <file> <user> <prefix> <n> logs the user in and adds n author passwords, one
//                                                   section write each
//   users_writer churn <file> <user>               logs the user in and writes the section forever
//   users_writer rewrite <file>                    rewrites the whole file forever
//   users_writer delete <file> <user>              removes the user
//   users_writer rename <file> <user> <ident>      gives the user another ident (her section its name)
//   users_writer admin <select file> <n>           n times: reads the global record, changes an ADMIN key, writes it
//   users_writer global <select file> <field> <value> [<ready file> <go file>]
//                                                   reads the global record, sets one field (login1, login4,
//                                                   logging); with the two files it creates the first once
//                                                   it has read and waits for the second before it writes
#include "users/CGGlobalData.h"
#include "users/CGUser.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QStringList>

#include <cstdio>

namespace {
class Users : public CGUser
{
public:
    using CGUser::CommitLoggedIn;
    using CGUser::Login;
    using CGUser::RenameUser;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    const QString mode = args.at(1), file = args.at(2);
    if (mode == QLatin1String("admin")) {
        const int n = args.value(3).toInt();
        for (int i = 0; i < n; ++i) {
            CGGlobalData g;
            g.Read(file, false);
            g.m_LdapImpBase = QStringLiteral("base%1").arg(i);
            if (!g.Write(file)) return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("global")) {
        CGGlobalData g;
        g.Read(file, false);
        const QString field = args.value(3);
        const int value = args.value(4).toInt();
        if (field == QLatin1String("login1"))
            g.m_UseWindowsLogin = value;
        else if (field == QLatin1String("login4"))
            g.m_ProtestNotesInUse = value;
        else if (field == QLatin1String("logging"))
            g.m_Logging = value;
        else
            return 2;
        if (args.size() > 6) {
            QFile ready(args.at(5));
            if (!ready.open(QIODevice::WriteOnly)) return 4;
            ready.close();
            while (!QFile::exists(args.at(6))) QThread::msleep(10);
        }
        return g.Write(file) ? 0 : 1;
    }
    Users users;
    if (!users.Init(file, false, QString(), false)) return 3;
    if (mode == QLatin1String("rewrite")) {
        for (;;) {
            users.Exit();
            if (!users.Init(file, false, QString(), false)) return 3;
            users.WriteAllUsers();
        }
    }
    if (args.size() < 4) return 2;
    const QString user = args.at(3);
    if (mode == QLatin1String("access")) {
        CGUserData* rec = users.GetUserDataBySearchWhat(user, CGUser::SEARCH_SECTION);
        if (!rec) return 4;
        CGUserData copy = *rec;
        copy.SetAccess(args.value(4));
        return users.UpdateUser(&copy) ? 0 : 1;
    }
    if (mode == QLatin1String("delete")) return users.DeleteUser(user, CGUser::SEARCH_SECTION) ? 0 : 1;
    if (mode == QLatin1String("rename")) {
        CGUserData* rec = users.GetUserDataBySearchWhat(user, CGUser::SEARCH_SECTION);
        if (!rec) return 4;
        CGUserData copy = *rec;
        copy.m_Ident = args.value(4);
        return users.RenameUser(&copy) ? 0 : 1;
    }
    if (users.Login(user, false) != CGUser::LOGIN_OK) return 4;
    CGUserData* me = users.GetLoggedInUserData();
    if (mode == QLatin1String("authors")) {
        const QString prefix = args.value(4);
        const int n = args.value(5).toInt();
        for (int i = 0; i < n; ++i) {
            me->SetAuthorPassword(prefix + QString::number(i), QStringLiteral("pw%1").arg(i));
            if (!users.CommitLoggedIn()) {
                std::fprintf(stderr, "write %d failed\n", i);
                return 1;
            }
        }
        return 0;
    }
    if (mode == QLatin1String("churn")) {
        for (int gen = 0;; ++gen) {
            me->m_Volume = gen % 100;
            me->m_AbsenceMessage = QString(gen % 50, u'm');
            users.CommitLoggedIn();
        }
    }
    return 2;
}
