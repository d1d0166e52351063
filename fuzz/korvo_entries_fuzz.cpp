// Arbitrary entries of a recorder's author and typist lists through the entry reader, the shown form
// and back, and the key of a combo entry, against a fixed user list: nothing crashes, an entry with an
// ident comes back with that ident, and a key put at an entry's end is the key read.
// Smoke inputs: 5000
#include "devconfig/CKorvoConfig.h"
#include "fuzz/FuzzText.h"
#include "history/tests/PlainClient.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

class Users : public PlainCollaborationClient
{
public:
    explicit Users(const QString& usersIni) { CGUser::Init(usersIni, false, QString(), false); }
};

Users& userList()
{
    static QTemporaryDir dir;
    static Users* u = [] {
        const QString ini = dir.filePath(QStringLiteral("Users.ini"));
        QFile f(ini);
        check(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8("[jm]\r\nNAME=J\u00fcrgen M\u00fcller\r\nIDENT=JM\r\nAUTHOR=1\r\nMAX_PRIO=3\r\n"
                                  "[ol]\r\nNAME=Office [Legal]\r\nIDENT=OL\r\nAUTHOR=1\r\n"
                                  "[ty]\r\nNAME=Tina Y\u00fcksel\r\nIDENT=TY\r\nAUTHOR=0\r\n"
                                  "[ne]\r\nNAME=\r\nIDENT=NE\r\nAUTHOR=1\r\n"
                                  "[da]\r\nNAME=Dummy\r\nIDENT=DA\r\nAUTHOR=1\r\nCompactFlags=2\r\n")
                    .toUtf8());
        f.close();
        auto* made = new Users(ini);
        users::RegisterUserContainer(made);
        return made;
    }();
    return *u;
}

// The shown form of an entry and back: the ident survives (user idents compare as the user list does).
void roundTrip(Users& u, CMMCContainer* cache, const QString& entry, bool author)
{
    QString ident, name;
    CMMCContainer::HvConfUserFromEntry(entry, ident, name, cache);
    const QString shown = KorvoLists::Ini2UserDisplay(&u, cache, entry, author);
    const QString back = KorvoLists::UserDisplay2Ini(&u, cache, shown);
    if (ident.isEmpty() || CUserContainer::GetIndexOfSend(ident) >= 0) return; // placeholders show as texts
    QString ident2, name2;
    CMMCContainer::HvConfUserFromEntry(back, ident2, name2, nullptr);
    // An ident taken from an entry without one may hold commas, which the writer drops.
    check(ident2.compare(QString(ident).remove(u',').trimmed(), Qt::CaseInsensitive) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Users& u = userList();
    if (size == 0) return 0;
    const QString text = fuzztext::decode(data + 1, size - 1, (data[0] & 1) != 0);
    u.ClearUserCache();

    roundTrip(u, &u, text, true);
    roundTrip(u, &u, text, false);
    roundTrip(u, nullptr, text, true);
    // The list model's own conversions, on the registered user list.
    CKorvoConfig::_UserDisplay2Ini(CKorvoConfig::_Ini2AuthorDisplay(text));
    CKorvoConfig::_UserDisplay2Name(text);
    CKorvoConfig::_UserDisplay2Ident(text);

    QString key;
    KorvoLists::SplitComboKey(text, &key);
    // A key in brackets at the end of any name is found again, the name before it kept.
    const qsizetype cut = text.indexOf(u'|');
    if (cut >= 0) {
        QString name = text.left(cut), wanted = text.mid(cut + 1);
        wanted.remove(u'[');
        wanted.remove(u']');
        QString found;
        const QString rest = KorvoLists::SplitComboKey(name + QStringLiteral(" [") + wanted + u']', &found);
        check(found == wanted);
        while (!name.isEmpty() && name.back().isSpace()) name.chop(1);
        check(rest == name);
    }
    return 0;
}
