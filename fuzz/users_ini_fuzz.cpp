// The user definition file's reader on hostile bytes: every record it yields can be written as a
// section, and the written text reads back as the same users.
#include "users/CGUser.h"
#include "users/MachineDefaults.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// Passwords decrypt with the project's default machine settings in a private machine store.
struct Setup
{
    QTemporaryDir dir;
    Setup()
    {
        qputenv("ZURUZI_REGISTRY_MACHINE", (dir.path() + "/machine.reg").toLocal8Bit());
        users::LoadMachineDefaults(users::DefaultMachineSettingsFile());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    std::vector<CGUserData*> users;
    CGUser::ParseUsers(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), users);
    QByteArray text;
    QStringList names;
    for (CGUserData* u : users) {
        users::SectionEntries entries;
        const bool ok = u->Entries(entries);
        if (ok && !u->m_Section.isEmpty()) {
            check(u->AppendSection(text));
            names << u->m_Section;
        }
        u->IsAuthor();
        u->GetMaxPrio();
        u->GetAccess();
        CGUserData::IsValidIdent(u->m_Ident);
        delete u;
    }
    std::vector<CGUserData*> again;
    CGUser::ParseUsers(text, again);
    check(qsizetype(again.size()) == names.size());
    for (size_t i = 0; i < again.size(); ++i) {
        check(again[i]->m_Section == names[qsizetype(i)]);
        delete again[i];
    }
    return 0;
}
