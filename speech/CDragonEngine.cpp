/*
 * Wraps the engine control, turns its COM failures into plain return values and remembers whether
 * this object opened a speaker. The cached major version selects between two models: below 8
 * speakers are names in one list, from 8 on they are addressed by directory and name. OpenSpeaker
 * searches through HasSpeaker and GetSpeakersOfDirectory, then LoadSpeaker selects and opens; the
 * open flag it sets is what SaveSpeaker and CloseSpeaker depend on. If the control could not be
 * created, m_engine is null and queries return empty or false, while the two speaker lists throw.
 */
#include "speech/CDragonEngine.h"

#include "base/CGErrBox.h"
#include "base/ComException.h"
#include "base/UtilsPaths.h"
#include "platform/MessageFormat.h"
#include "speech/SpeechMessages.h"

#include <QApplication>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QWidget>

namespace {

// The directory with one trailing separator; an empty one becomes a lone separator.
QString withSeparator(QString directory)
{
    Utils::PathEndsWithSlash(directory, true);
    // Because the result is not empty, GetSpeakersOfDirectory does not replace it with the
    // engine's own directory.
    return directory.isEmpty() ? QStringLiteral("/") : directory;
}

// Canonical paths resolve links but are empty for a path that does not exist; then the cleaned
// names decide. An empty path equals nothing, not even another empty one.
bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && ca == cb) return true;
    return Utils::CleanFileName(a) == Utils::CleanFileName(b);
}

} // namespace

// The member is set only after Create succeeded, so a non-null m_engine means a usable control.
// Failure is not reported; callers notice it by the negative version or by failing calls.
CDragonEngine::CDragonEngine(QObject* parent, int id)
{
    auto engine = std::make_unique<CDgnEngine>();
    if (!engine->Create(parent, id)) return;
    m_engine = std::move(engine);
    GetMajorVersion(true);
}

CDragonEngine::~CDragonEngine()
{
    // The speaker has to be closed while the control's window still exists.
    if (m_speakerOpen) CloseSpeaker();
    if (m_engine) m_engine->DestroyWindow();
}

// Asks the control once and keeps the answer. A failed read leaves -1, so the next query tries
// again, and until then the engine is treated as older than version 8.
qint16 CDragonEngine::GetMajorVersion(bool query)
{
    if (m_version < 0 && query && m_engine) {
        try {
            qint16 major = -1, minor = 0, build = 0;
            m_engine->GetVersion(&major, &minor, &build);
            m_version = major;
        } catch (CComException* e) {
            e->Delete();
            m_version = -1;
        }
    }
    return m_version;
}

// Reads the version afresh instead of using the cache. Version 12, 0, 3 gives "12.0.3" in the
// default format; a failure or a negative major number gives an empty text.
QString CDragonEngine::GetVersionText(const QString& format)
{
    if (!m_engine) return {};
    try {
        qint16 major = -1, minor = 0, build = 0;
        m_engine->GetVersion(&major, &minor, &build);
        if (major < 0) return {};
        const QString f = format.isEmpty() ? QStringLiteral("%1!d!.%2!d!.%3!d!") : format;
        return platform::formatMessage(f, {int(major), int(minor), int(build)});
    } catch (CComException* e) {
        e->Delete();
        return {};
    }
}

bool CDragonEngine::GetUserOptions(bool* second)
{
    // Set first, so the caller has a defined value on the early and failing returns too.
    if (second) *second = false;
    if (!m_engine || GetMajorVersion() < 8) return false;
    try {
        const bool first = m_engine->GetUserOption(0).toBool();
        const bool fifth = m_engine->GetUserOption(5).toBool();
        if (second) *second = fifth;
        return first;
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
}

// Empty means an engine below version 8, a failed call or an unknown kind; callers cannot tell
// these apart.
QString CDragonEngine::GetUserDirectory(UserDir kind)
{
    if (!m_engine || GetMajorVersion() < 8) return {};
    try {
        switch (kind) {
        case UserDirDefault: return m_engine->GetUserDirectory();
        case UserDirEngine: return m_engine->GetDragonUserDirectory();
        case UserDirLocal: return m_engine->GetUserOption(1).toString();
        case UserDirShared: return m_engine->GetUserOption(2).toString();
        default: return {};
        }
    } catch (CComException* e) {
        e->Delete();
        return {};
    }
}

CDgnSpeakers CDragonEngine::GetSpeakers(UserDir kind)
{
    if (!m_engine) AfxThrowComException(ComResult::Pointer);
    if (GetMajorVersion() < 8) return m_engine->GetSpeakers();
    const QString directory = GetUserDirectory(kind);
    // Returned here because GetSpeakersOfDirectory would take an empty path as the engine's
    // current user directory and list the wrong speakers.
    if (directory.isEmpty()) return CDgnSpeakers();
    return GetSpeakersOfDirectory(directory);
}

// Below version 8 the directory is ignored and the single list of the engine is returned.
// Exceptions are left to the caller; HasSpeaker catches them.
CDgnSpeakers CDragonEngine::GetSpeakersOfDirectory(const QString& directory)
{
    if (!m_engine) AfxThrowComException(ComResult::Pointer);
    if (GetMajorVersion() < 8) return m_engine->GetSpeakers();
    const QString dir = directory.isEmpty() ? m_engine->GetUserDirectory() : directory;
    CDgnSpeakers speakers = m_engine->GetSpeakersOfDirectory(dir);
    // An engine that lists nothing in the shared directory: its sub-folders are the speakers.
    if (speakers.IsValid() && speakers.GetCount() == 0 && samePath(dir, GetUserDirectory(UserDirShared))) {
        const QStringList folders = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        // Bare folder names are added, which is the form HasSpeaker compares with.
        for (const QString& folder : folders) speakers.Add(folder);
    }
    return speakers;
}

bool CDragonEngine::HasSpeaker(const QString& name, const QString& directory)
{
    try {
        CDgnSpeakers speakers = GetSpeakersOfDirectory(directory);
        if (!speakers.IsValid()) return false;
        const int count = speakers.GetCount();
        // The list counts from 1 up to and including count. The name has to match exactly, and a
        // failed call counts as not found.
        for (int i = 1; i <= count; ++i)
            if (speakers.Item(i) == name) return true;
    } catch (CComException* e) {
        e->Delete();
    }
    return false;
}

// One speaker at a time: a second call fails until CloseSpeaker has run. The user may be given
// with a path, but only the file name is searched for.
bool CDragonEngine::OpenSpeaker(const QString& user, UserDir kind)
{
    if (m_speakerOpen || !m_engine) return false;
    const QString name = Utils::GetFileName(user);
    const QString directory = withSeparator(GetUserDirectory(kind));
    if (HasSpeaker(name, directory)) return LoadSpeaker(directory, name);
    // A local user may have been moved to the shared directory.
    if (kind == UserDirLocal) {
        const QString shared = withSeparator(GetUserDirectory(UserDirShared));
        if (HasSpeaker(name, shared)) return LoadSpeaker(shared, name);
    }
    return false;
}

bool CDragonEngine::LoadSpeaker(const QString& directory, const QString& name)
{
    if (!m_engine) return false;
    try {
        if (GetMajorVersion() < 8) {
            m_engine->SetSpeaker(name);
        } else {
            // A speaker that is already loaded is unloaded before another is selected.
            if (!m_engine->GetSpeaker().isEmpty()) m_engine->SpeakerUnload();
            // Relies on the trailing separator from withSeparator: "/shared/" and "speaker1" give
            // "/shared/speaker1".
            m_engine->SetSpeaker(directory + name);
        }
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
    try {
        m_engine->SpeakerOpen();
        // Set only when the open call has returned, so a speaker that was merely selected is not
        // closed later.
        m_speakerOpen = true;
        return true;
    } catch (CComException* e) {
        e->Delete();
        m_speakerOpen = false;
        return false;
    }
}

// Unload and close are tried separately, so a failure of the first does not prevent the second.
// The flag is cleared in either case, which makes a repeated call harmless.
void CDragonEngine::CloseSpeaker()
{
    if (!m_speakerOpen || !m_engine) return;
    if (GetMajorVersion() >= 8) {
        try {
            m_engine->SpeakerUnload();
        } catch (CComException* e) {
            e->Delete();
        }
    }
    try {
        m_engine->SpeakerClose(false);
    } catch (CComException* e) {
        e->Delete();
    }
    m_speakerOpen = false;
}

// True only when the speaker was really saved; unchanged, declined and failed all give false. The
// change test comes before the question, so the user is not asked without need.
bool CDragonEngine::SaveSpeaker(bool ask)
{
    if (!m_speakerOpen || !m_engine) return false;
    try {
        if (!m_engine->GetSpeakerChanged()) return false;
        if (ask
            && CGErrBox::GetErrBox().ErrBox(CGErrBox::Question | platform::MB_YESNO, speech::msg::SaveSpeakerQuestion)
                != CGErrBox::IDYES)
            return false;
        m_engine->SpeakerSave();
        return true;
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
}

// Asks the control and not the open flag, so it can also name a speaker that this object did not
// open.
QString CDragonEngine::GetOpenSpeaker()
{
    if (!m_engine) return {};
    try {
        return m_engine->GetSpeaker();
    } catch (CComException* e) {
        e->Delete();
        return {};
    }
}

// Works on bit masks: 1 stands for an engine of version 7 or later, 0x100 for a dictation edit
// that can be created. With 1 already tested, a request for 0x101 runs only the second test.
unsigned TestDragonComponents(unsigned requested)
{
    // Tested once per process: a failed test is not repeated. The lock keeps two callers from testing at
    // once and from reading half-updated words.
    static QMutex mutex;
    static unsigned tested = 0;
    static unsigned found = 0;
    QMutexLocker lock(&mutex);
    if ((requested & tested) == requested) return found & requested;
    if ((requested & 1u) && !(tested & 1u)) {
        QObject* main = nullptr;
        // Widgets may be touched only on the application's thread; on another one the engine is
        // created without a parent.
        if (QApplication::instance() && QThread::currentThread() == QApplication::instance()->thread())
            main = QApplication::activeWindow();
        CDragonEngine engine(main, CDragonEngine::ChildIdDefault);
        if (engine.GetMajorVersion() >= 7) found |= 1u;
    }
    if ((requested & 0x100u) && !(tested & 0x100u)) {
        try {
            // Only the creation matters; the object is released at the end of the block.
            std::unique_ptr<dgn::Dispatch> edit
                = dgn::createObject(dgn::EditDictationClass, dgn::EditDictationInterface);
            found |= 0x100u;
        } catch (CComException* e) {
            e->Delete();
        }
    }
    // Marked whatever the outcome, so a bit without a test of its own is simply reported as not
    // found.
    tested |= requested;
    return found & requested;
}
