// A program of its own built on the installed library: a dictation header written to a file and read back
// through the front door, a user list read from the user definition file, an INI file written and read.
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "platform/IniFile.h"
#include "users/CGUser.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) return fail("usage: consumer FOLDER");
    const QString folder = QString::fromLocal8Bit(argv[1]);

    // An INI file: the user definition file of one author.
    const QString users = folder + QStringLiteral("/Users.ini");
    {
        platform::IniFile ini(users);
        if (!ini.setValue(QStringLiteral("anna"), QStringLiteral("NAME"), QStringLiteral("Anna Author"))
            || !ini.setValue(QStringLiteral("anna"), QStringLiteral("IDENT"), QStringLiteral("AA")))
            return fail("the INI file was not written");
        if (ini.string(QStringLiteral("anna"), QStringLiteral("IDENT"), QString()) != QStringLiteral("AA"))
            return fail("the INI file does not read back");
    }

    // The user list.
    CGUser list;
    if (list.ReadAllUsers(users) != 1) return fail("the user list does not hold the one user");
    const CGUserData* anna = list.GetUserDataBySearchWhat(QStringLiteral("AA"), CGUser::SEARCH_IDENT);
    if (!anna || anna->m_Name != QStringLiteral("Anna Author")) return fail("the user is not found by its ident");

    // A dictation header, written as a file and read back.
    const QString dictation = folder + QStringLiteral("/A.dss");
    CDssHeader header;
    header.SetAuthor(anna->m_Ident);
    header.SetPriority(3);
    CDssFileHeader file;
    if (file.SaveAsWithHeader(dictation, &header, CDssHeader::COPY_ALL, false, nullptr) != 0 || file.Close(true) != 0)
        return fail("the dictation was not written");
    Dss::Dictation read;
    if (read.Open(dictation, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) != 0)
        return fail("the dictation does not open");
    if (read.Author() != QStringLiteral("AA") || read.Priority() != 3) return fail("the dictation header differs");
    read.Close(false);

    std::printf("ok\n");
    return 0;
}
