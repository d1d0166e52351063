/*
 * Turns the engine's speakers into list names and splits such names again. MakeListName and
 * ParseListName build and cut on the same prefix messages, so a change to one must be matched in
 * the other. FindUsers opens the engine, asks it for the speakers of one or two directories and
 * names them through MakeListName. Engine failures arrive as thrown CComException pointers, which
 * are deleted where they are caught.
 */
#include "speech/DragonUtils.h"

#include "base/CLengthyOLEOperation.h"
#include "base/ComException.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "speech/SpeechMessages.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

using namespace speech;

namespace {

unsigned prefixId(CDragonEngine::UserDir kind)
{
    switch (kind) {
    case CDragonEngine::UserDirLocal: return msg::ListPrefixLocal;
    case CDragonEngine::UserDirShared: return msg::ListPrefixShared;
    case CDragonEngine::UserDirNone: return msg::ListPrefixNone;
    // Message id 0 stands for no prefix: UserDirEngine ends here, so MakeListName returns the bare
    // user name.
    default: return 0;
    }
}

void appendAll(CFiles& list, CDgnSpeakers& speakers, int count, CDragonEngine::UserDir kind)
{
    // Items are counted from 1: a count of 3 reads items 1, 2 and 3, and a count of 0 adds
    // nothing.
    for (int i = 1; i <= count; ++i) list.push_back(DragonUtils::MakeListName(speakers.Item(i), kind));
}

} // namespace

namespace DragonUtils {

QString MakeListName(const QString& user, CDragonEngine::UserDir kind)
{
    const unsigned id = prefixId(kind);
    return id ? Utils::LoadStringA(id) + u' ' + user : user;
}

QString ParseListName(const QString& listName, CDragonEngine::UserDir* kind)
{
    static constexpr std::pair<unsigned, CDragonEngine::UserDir> prefixes[] = {
        {msg::ListPrefixLocal, CDragonEngine::UserDirLocal},
        {msg::ListPrefixShared, CDragonEngine::UserDirShared},
        {msg::ListPrefixNone, CDragonEngine::UserDirNone},
        {msg::ListPrefixEngine, CDragonEngine::UserDirEngine},
    };
    for (const auto& [id, k] : prefixes) {
        const QString prefix = Utils::LoadStringA(id);
        // An empty message text would match every list name, so it is passed over.
        if (!prefix.isEmpty() && listName.startsWith(prefix, Qt::CaseSensitive)) {
            if (kind) *kind = k;
            // Cuts the prefix and the one space MakeListName puts behind it: a prefix of 3
            // characters drops 4.
            return listName.mid(prefix.size() + 1);
        }
    }
    if (kind) *kind = CDragonEngine::UserDirEngine;
    return listName;
}

unsigned int FindUsers(CFiles& list)
{
    WaitCursor wait;
    CLengthyOLEOperation lengthy;
    list.clear();
    QObject* main = nullptr;
    // Qt widgets belong to the GUI thread, so a call from another thread passes null instead of
    // the active window.
    if (QApplication::instance() && QThread::currentThread() == QApplication::instance()->thread())
        main = QApplication::activeWindow();
    CDragonEngine engine(main, CDragonEngine::ChildIdDefault);
    if (engine.GetMajorVersion() < 7) return unsigned(list.size());
    try {
        bool second = false;
        if (engine.GetUserOptions(&second)) {
            CDragonEngine::UserDir used = CDragonEngine::UserDirLocal;
            CDgnSpeakers speakers;
            int count = -1;
            try {
                speakers = engine.GetSpeakers(CDragonEngine::UserDirLocal);
                count = speakers.GetCount();
            } catch (CComException* e) {
                e->Delete();
                try {
                    // Set before the call, so the names appended below carry the prefix of the
                    // directory they were read from.
                    used = CDragonEngine::UserDirShared;
                    speakers = engine.GetSpeakers(CDragonEngine::UserDirShared);
                    count = speakers.GetCount();
                } catch (CComException* e2) {
                    e2->Delete();
                    count = -1;
                }
            }
            if (count > 0) appendAll(list, speakers, count, used);
            if (!second) {
                CDgnSpeakers plain = engine.GetSpeakers(CDragonEngine::UserDirEngine);
                appendAll(list, plain, plain.GetCount(), CDragonEngine::UserDirEngine);
            }
        } else {
            CDgnSpeakers plain = engine.GetSpeakers(CDragonEngine::UserDirEngine);
            appendAll(list, plain, plain.GetCount(), CDragonEngine::UserDirEngine);
        }
    } catch (CComException* e) {
        e->Delete();
        return 0;
    }
    return unsigned(list.size());
}

} // namespace DragonUtils
