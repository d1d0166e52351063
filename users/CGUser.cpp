/*
 * Keeps the users of one definition file as a list of records, together with the one that is
 * logged in. Init reads the file through ReadAllUsers and ParseUsers, Reload folds a newer version
 * into the same list, and changes go back either as a whole file or section by section inside a
 * transaction. Locked methods call each other, so m_Lock has to allow the same thread to take it
 * again. Callers are handed plain pointers to the records: a record that leaves the list moves to
 * m_Retired and is deleted only in Exit, so those pointers hold until then.
 */
#include "users/CGUser.h"

#include "base/CGErrBox.h"
#include "platform/IniFile.h"
#include "platform/ServiceRoot.h"
#include "platform/ShareLock.h"
#include "platform/SharedTextFile.h"
#include "platform/TextCodec.h"
#include "users/DefinitionFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <QStringDecoder>

#include <atomic>
#include <sys/stat.h>

using platform::IniFile;

namespace {

constexpr unsigned kMsgNoLoginUser = 11132;
constexpr unsigned kMsgLoginFailed = 11063;

// The content itself stands for the version read (compared byte for byte, no hash to compute).
QByteArray contentHash(const QByteArray& data)
{
    return data;
}

} // namespace

namespace users {
void SetLoginDialogs(ILoginDialogs* dialogs)
{
    platform::ServiceRoot::process().install<ILoginDialogs>(dialogs);
}
// Installed dialogs take precedence; without any, the built-in ones are used.
ILoginDialogs* LoginDialogs()
{
    ILoginDialogs* installed = platform::ServiceRoot::get<ILoginDialogs>();
    return installed ? installed : BuiltinLoginDialogs();
}
} // namespace users

CGUser::CGUser() = default;

// Destroying the object also logs off, which writes the logged-in user's changes.
CGUser::~CGUser()
{
    Exit();
}

// ---- the reader ----

void CGUser::ParseUsers(const QByteArray& data, std::vector<CGUserData*>& out)
{
    // UTF-8 as the system writes it, Windows-1252 from older workstations: one decoding pass that
    // notices invalid UTF-8 on the way, then line by line (a line another program wrote in its code page
    // spoils no other).
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(data);
    // One invalid sequence anywhere discards the first pass, and the whole text is decoded again
    // from the bytes.
    if (utf8.hasError()) text = platform::decodeText(data);
    const QStringView all(text);
    CGData::KeyScope keys;
    auto* pending = new CGUserData(); // the first user: "default" unless the file names it
    CGUserData::ReadState state;
    bool sectionSeen = false;
    bool first = true;
    qsizetype from = 0; // where the pending record's lines begin
    // Closes the pending record over the range from up to, but not including, to. The out list
    // then owns it.
    auto finish = [&](qsizetype to) {
        pending->FinishRead(state);
        // The baseline of later section writes comes from these lines, read again when needed.
        pending->SetReadSource(text, from, to, first);
        out.push_back(pending);
    };
    qsizetype pos = 0;
    while (pos < all.size()) {
        const qsizetype lineStart = pos;
        qsizetype end = all.indexOf(u'\n', pos);
        // A last line without a line break ends with the text; pos then lies past the end and
        // stops the loop.
        if (end < 0) end = all.size();
        const QStringView line = CGUserData::TrimLine(all.mid(pos, end - pos));
        pos = end + 1;
        // Skipped for parsing only: blank lines and comments stay inside the range given to
        // SetReadSource.
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']', 1);
            // A header without "]" still starts a section, with an empty name.
            const QString name = close < 0 ? QString() : line.mid(1, close - 1).toString();
            // The first header takes over the record already pending, so keys standing before it
            // belong to the first user. In "Name=x\r\n[ab]\r\nIdent=ab\r\n[cd]" the first record
            // is "ab" and covers positions 0 to 24, where "[cd]" begins.
            if (sectionSeen) {
                finish(lineStart);
                first = false;
                from = lineStart;
                const QString empty;
                pending = new CGUserData(&empty);
            }
            sectionSeen = true;
            pending->m_Section = name;
            // One state object serves all records, so this count goes back to the default record's
            // number at each header, after finish has used it for the previous user.
            state.supervisedCount = int(CGUserData::def.m_SupervisedBoxes.size());
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The split is at the first "=", so a value may contain more of them: "Key=a=b" gives the
        // value "a=b".
        if (eq < 0) continue;
        pending->ReadKey(CGUserData::TrimLine(line.left(eq)), CGUserData::TrimLine(line.mid(eq + 1)), state);
    }
    // Text without any header yields no user at all, even if it has keys.
    if (sectionSeen)
        finish(all.size());
    else
        delete pending;
}

// When stat fails, the untouched default identity is returned; NeedReloadIni recognises this by a
// size below 0.
CGUser::FileIdentity CGUser::identityOf(const QString& path)
{
    FileIdentity id;
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time is compared too, since a replacement can carry the same size and
    // modification time as the file before it.
    id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Appends the file's users to out and notes which version they came from. An unreadable or
// oversized file returns false with out, the identity, the hash and m_ReadOk unchanged.
bool CGUser::readFile(const QString& path, std::vector<CGUserData*>& out)
{
    // The identity and the bytes belong to the same version of the file, never to one being replaced.
    struct stat st
    { };
    QByteArray data;
    if (!platform::SharedTextFile::ReadWhole(path, &data, &st) || data.size() > IniFile::kMaxFileSize) return false;
    FileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    ParseUsers(data, out);
    for (CGUserData* rec : out) {
        rec->TakePrivatePasswords();
        rec->m_BaselineFile = path;
    }
    // readFile moves the identity and the hash forward together; WriteAllUsers later compares the
    // file with this hash before replacing it.
    m_Identity = id;
    m_ReadHash = contentHash(data);
    m_ReadOk = true;
    return true;
}

// Fills an empty list only, so it has to run before m_Initialised is set. A result of 0 can also
// mean a readable file without users; m_ReadOk tells the two apart.
int CGUser::ReadAllUsers(const QString& path)
{
    QMutexLocker lock(&m_Lock);
    if (m_Initialised || !m_Users.empty() || m_LoggedIn) return 0;
    m_ReadOk = false;
    if (path.isEmpty()) return 0;
    if (!readFile(path, m_Users)) return 0;
    return int(m_Users.size());
}

// Reads one record per section, taking only the mail-server block from each. It sets neither
// m_ReadOk nor the hash, which WriteAllUsers needs.
int CGUser::ReadAllUsersOld(const QString& path)
{
    QMutexLocker lock(&m_Lock);
    if (m_Initialised || !m_Users.empty() || m_LoggedIn || path.isEmpty() || !QFile::exists(path)) return 0;
    auto ini = users::definitionFile(path);
    IniFile::Pin pin(*ini);
    for (const QString& section : ini->sectionNames()) {
        auto* rec = new CGUserData();
        rec->CGData::Read(section, path);
        rec->TakePrivatePasswords();
        m_Users.push_back(rec);
    }
    return int(m_Users.size());
}

// Tells whether the file differs from the version last noted. A missing file counts as no change,
// so the list in memory survives while the file cannot be reached.
bool CGUser::NeedReloadIni()
{
    QMutexLocker lock(&m_Lock);
    if (m_Path.isEmpty()) return false;
    FileIdentity id = identityOf(m_Path);
    if (id.size < 0) return false;
    // A share's client may answer stat from its cache long after another machine replaced the file: there
    // the content tells.
    if (platform::ShareLocks::FlockIsLocal(QFile::encodeName(m_Path))) {
        QByteArray data;
        if (!platform::SharedTextFile::ReadWhole(m_Path, &data) || contentHash(data) == m_ReadHash) return false;
        // The stat result is not relied on here, so an empty identity is stored in place of a
        // possibly outdated one.
        id = FileIdentity();
    } else if (id == m_Identity) {
        return false;
    }
    // Noting the identity here makes the stat comparison report each version once. The content
    // comparison goes on reporting the change until readFile has stored the new hash.
    m_Identity = id;
    return true;
}

// Brings the list to the file's order and contents while records already known keep their
// addresses. With a, b, c in the list and c, a, d in the file, the result is c, a, d: c and a are
// refreshed in place, d is new and b is retired.
void CGUser::Reload()
{
    QMutexLocker lock(&m_Lock);
    if (!NeedReloadIni()) return;
    std::vector<CGUserData*> fresh;
    if (!readFile(m_Path, fresh)) return;
    std::vector<CGUserData*> next;
    std::vector<bool> used(m_Users.size(), false);
    for (CGUserData* rec : fresh) {
        CGUserData* keep = nullptr;
        for (size_t i = 0; i < m_Users.size(); ++i) {
            // Records are paired by exact section name. used keeps two sections of the same name
            // from claiming the same record.
            if (used[i] || !m_Users[i] || m_Users[i]->m_Section != rec->m_Section) continue;
            used[i] = true;
            keep = m_Users[i];
            break;
        }
        if (!keep) {
            next.push_back(rec);
            continue;
        }
        // The logged-in record keeps its own state: its changes are written when it logs off.
        if (keep != m_LoggedIn) *keep = *rec;
        delete rec;
        next.push_back(keep);
    }
    // What is left has gone from the file. The logged-in record stays, at the end of the list; the
    // others are retired instead of deleted because callers may still hold pointers to them.
    for (size_t i = 0; i < m_Users.size(); ++i) {
        if (used[i] || !m_Users[i]) continue;
        if (m_Users[i] == m_LoggedIn)
            next.push_back(m_Users[i]);
        else
            m_Retired.push_back(m_Users[i]);
    }
    m_Users = std::move(next);
}

// Replaces the whole file with the list in its present order. A result of 0 means that nothing was
// written or that a record without a section name was left out.
int CGUser::WriteAllUsers()
{
    QMutexLocker lock(&m_Lock);
    // m_ReadOk is required because after a failed read the list is empty, and writing it would
    // wipe out the file.
    if (!m_Initialised || m_Path.isEmpty() || !m_ReadOk) return 0;
    QByteArray content;
    int result = 1;
    for (const CGUserData* rec : m_Users) {
        if (!rec) continue;
        if (rec->m_Section.isEmpty()) {
            result = 0; // cannot be written as a section
            continue;
        }
        if (!rec->AppendSection(content)) return 0; // a password that cannot be stored: write nothing
    }
    platform::SharedTextFile file(m_Path);
    QByteArray current;
    bool loaded = false;
    // The callback hands over the file's content under the write access, so the comparison below
    // and the replacement belong to the same version.
    if (!file.beginWrite([&](const QByteArray& data) {
            current = data;
            loaded = true;
        }))
        return 0;
    // Only over the version the list was read from: another workstation's change is never undone.
    if (!loaded || contentHash(current) != m_ReadHash || !file.replace(content)) {
        file.endWrite();
        return 0;
    }
    file.endWrite();
    // Records our own write as the version read, so that NeedReloadIni does not take it for a
    // foreign change.
    m_ReadHash = contentHash(content);
    m_Identity = identityOf(m_Path);
    // Each record's baseline is now its own section of the new file.
    const QString text = platform::decodeText(content);
    qsizetype at = 0;
    for (CGUserData* rec : m_Users) {
        // Must skip exactly the records that were left out of content above, or each later record
        // would be paired with the wrong section.
        if (!rec || rec->m_Section.isEmpty()) continue;
        const qsizetype start = text.indexOf(u'[', at);
        qsizetype next = text.indexOf(QLatin1String("\r\n["), start);
        // Adding 2 steps over the line break to the next "[". In "[a]\r\nx=1\r\n[b]" the break is
        // found at 8, so the first section covers 0 to 10 and the second starts at 10.
        next = next < 0 ? text.size() : next + 2;
        rec->SetReadSource(text, start, next, false);
        rec->m_BaselineFile = m_Path;
        at = next;
    }
    return result;
}

// Each record writes itself in turn, without the check against the version read that WriteAllUsers
// makes.
void CGUser::WriteAllUsersOld(bool reorder)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || m_Path.isEmpty()) return;
    for (const CGUserData* rec : m_Users)
        if (rec) rec->Write(m_Path, reorder);
}

// ---- init and login ----

bool CGUser::Init(const QString& path, bool login, QString loginName, bool dummyCheck)
{
    QMutexLocker lock(&m_Lock);
    // Without a file there is a single default user in memory who is logged in at once. Logoff
    // writes nothing for it, because the path is empty.
    if (path.isEmpty()) {
        if (login || !loginName.isEmpty()) return false;
        m_Path.clear();
        m_Initialised = true;
        auto* rec = new CGUserData();
        m_Users.push_back(rec);
        m_LoggedIn = rec;
        return true;
    }
    // ReadAllUsers refuses to run on an initialised or filled object, so the previous list has to
    // go first.
    if (m_Initialised) Exit();
    m_Path = path;
    ReadAllUsers(path);
    // Set after the read, which would refuse otherwise, and before GetLoginUserCount, which
    // reports 0 until then.
    m_Initialised = true;
    if (!login) return true;
    int first = -1;
    const unsigned count = GetLoginUserCount(first);
    // A sole possible user is logged in without a dialog, whatever loginName says. When dummyCheck
    // finds a dummy, the shortcut and the "no user" message are both skipped and LoginCompact
    // decides.
    if (!(dummyCheck && IsDummyAvailable())) {
        if (count == 1) {
            m_LoggedIn = m_Users[size_t(first)];
            return true;
        }
        if (count == 0) {
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Fatal, kMsgNoLoginUser, {path});
            return false;
        }
    }
    switch (LoginCompact(loginName, true, dummyCheck)) {
    case LOGIN_OK: return true;
    case LOGIN_UNKNOWN:
    case LOGIN_NOT_ALLOWED: CGErrBox::GetErrBox().ErrBox(CGErrBox::Fatal, kMsgLoginFailed); return false;
    // A cancelled dialog ends quietly; the two cases above show a message first.
    default: return false;
    }
}

void CGUser::Exit()
{
    QMutexLocker lock(&m_Lock);
    // Has to come first: Logoff needs the path, the initialised flag and the record itself to
    // write the user's changes.
    Logoff();
    for (CGUserData* rec : m_Users) delete rec;
    // From here on, pointers handed out earlier are invalid, those to retired records included.
    for (CGUserData* rec : m_Retired) delete rec;
    m_Users.clear();
    m_Retired.clear();
    m_Initialised = false;
    m_Path.clear();
    m_ReadOk = false;
    m_ReadHash.clear();
    m_Identity = {};
}

// Tries the given name first and asks in the dialog only if that name is unknown. A different user
// who is still logged in is logged off, and so written, before the new name is looked up; that
// holds even if the new login then fails.
CGUser::LOGIN_RESULTS CGUser::Login(QString name, bool showDialog)
{
    QMutexLocker lock(&m_Lock);
    if (m_LoggedIn) {
        if (name == m_LoggedIn->m_Section) return LOGIN_OK;
        Logoff();
    }
    auto byName = [&](const QString& n) {
        const int i = findIndex(n, SEARCH_LOGIN, false);
        if (i < 0) return LOGIN_UNKNOWN;
        if (!m_Users[size_t(i)]->CanLogin()) return LOGIN_NOT_ALLOWED;
        m_LoggedIn = m_Users[size_t(i)];
        return LOGIN_OK;
    };
    if (!name.isEmpty()) {
        const LOGIN_RESULTS r = byName(name);
        // A known user who may not log in is reported at once; the dialog opens only for an empty
        // or unknown name.
        if (r != LOGIN_UNKNOWN) return r;
    }
    if (!showDialog) return LOGIN_UNKNOWN;
    ILoginDialogs* dialogs = users::LoginDialogs();
    if (!dialogs) return LOGIN_CANCELLED;
    const ILoginDialogs::Result r = dialogs->RunPassword(*this, name);
    if (!r.ok) return LOGIN_CANCELLED;
    if (!r.confirmed) return LOGIN_UNKNOWN;
    if (r.name.isEmpty()) return LOGIN_CANCELLED;
    // The name from the dialog goes through the same lookup and CanLogin check as one passed in.
    return byName(r.name);
}

// Like Login, but the dialog returns a record instead of a name, and dummy is passed on to it. An
// unknown name is still handed to the dialog when one may be shown.
CGUser::LOGIN_RESULTS CGUser::LoginCompact(QString name, bool showDialog, bool dummy)
{
    QMutexLocker lock(&m_Lock);
    if (m_LoggedIn) {
        if (name == m_LoggedIn->m_Section) return LOGIN_OK;
        Logoff();
    }
    if (!name.isEmpty()) {
        const int i = findIndex(name, SEARCH_LOGIN, false);
        if (i >= 0) {
            m_LoggedIn = m_Users[size_t(i)];
            return LOGIN_OK;
        }
        if (!showDialog) return LOGIN_UNKNOWN;
    }
    ILoginDialogs* dialogs = users::LoginDialogs();
    if (!dialogs) return LOGIN_CANCELLED;
    const ILoginDialogs::Result r = dialogs->RunLoginCompact(*this, name, dummy);
    if (!r.ok) return LOGIN_CANCELLED;
    if (!r.confirmed || !r.selected) return LOGIN_UNKNOWN;
    // The list may have been reloaded while the dialog was open; a record that is no longer in it
    // is not accepted.
    if (std::find(m_Users.begin(), m_Users.end(), r.selected) == m_Users.end()) return LOGIN_UNKNOWN;
    if (!r.selected->CanLogin()) return LOGIN_NOT_ALLOWED;
    m_LoggedIn = r.selected;
    return LOGIN_OK;
}

// Writes the record while it is still the logged-in one, then lets go of it. The name returned is
// empty when nobody was logged in or there is no file.
QString CGUser::Logoff()
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || !m_LoggedIn) return {};
    QString name;
    if (!m_Path.isEmpty()) {
        m_LoggedIn->Write(m_Path);
        name = m_LoggedIn->m_Section;
    }
    m_LoggedIn = nullptr;
    return name;
}

// Writes the logged-in user's changes without ending the login. Without a file it returns false,
// as nothing can be stored.
bool CGUser::CommitLoggedIn() const
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || m_Path.isEmpty() || !m_LoggedIn) return false;
    return m_LoggedIn->Write(m_Path) != 0;
}

bool CGUser::CanLogin(const QString& name) const
{
    QMutexLocker lock(&m_Lock);
    const int i = findIndex(name, SEARCH_SECTION, false);
    return i >= 0 && m_Users[size_t(i)]->CanLogin();
}

unsigned CGUser::GetLoginUserCount() const
{
    int first;
    return GetLoginUserCount(first);
}

// firstIndex is the list position of the first user who may log in, or -1 if there is none. Init
// uses it when the count is exactly 1.
unsigned CGUser::GetLoginUserCount(int& firstIndex) const
{
    QMutexLocker lock(&m_Lock);
    firstIndex = -1;
    if (!m_Initialised) return 0;
    unsigned n = 0;
    for (size_t i = 0; i < m_Users.size(); ++i) {
        if (!m_Users[i] || !m_Users[i]->CanLogin()) continue;
        if (n++ == 0) firstIndex = int(i);
    }
    return n;
}

QString CGUser::GetLoginString(const CGUserData* user) const
{
    if (user) return user->m_Section;
    return m_LoggedIn ? m_LoggedIn->m_Section : QString();
}

QString CGUser::GetIdentOfLoggedIn() const
{
    return m_LoggedIn ? m_LoggedIn->m_Ident : QString();
}

// ---- lookups ----

unsigned CGUser::GetUserCount() const
{
    QMutexLocker lock(&m_Lock);
    return unsigned(m_Users.size());
}

// Expects the caller to hold m_Lock and returns the first match in list order, or -1. An empty
// text finds nothing, so records with an empty field are not matched by accident.
int CGUser::findIndex(const QString& text, SEARCH_WHAT what, bool caseSensitive) const
{
    if (text.isEmpty()) return -1;
    if (what == SEARCH_IDENT_OR_NAME || what == SEARCH_NAME_OR_IDENT) {
        const SEARCH_WHAT a = what == SEARCH_IDENT_OR_NAME ? SEARCH_IDENT : SEARCH_NAME;
        const SEARCH_WHAT b = what == SEARCH_IDENT_OR_NAME ? SEARCH_NAME : SEARCH_IDENT;
        // Two full passes: a hit in the preferred field wins even if the other field matches
        // earlier in the list. Searching "kb" ident first, with a name "kb" at index 0 and an
        // ident "kb" at index 3, gives 3.
        const int i = findIndex(text, a, caseSensitive);
        return i >= 0 ? i : findIndex(text, b, caseSensitive);
    }
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (size_t i = 0; i < m_Users.size(); ++i) {
        const CGUserData* r = m_Users[i];
        if (!r) continue;
        const QString* field = nullptr;
        switch (what) {
        case SEARCH_NAME: field = &r->m_Name; break;
        case SEARCH_SECTION:
        case SEARCH_LOGIN: field = &r->m_Section; break;
        case SEARCH_IDENT: field = &r->m_Ident; break;
        case SEARCH_INBOX: field = &r->m_MailPath; break;
        case SEARCH_WORKBOX: field = &r->m_Desktop; break;
        default: return -1;
        }
        if (field->compare(text, cs) == 0) return int(i);
    }
    return -1;
}

int CGUser::GetIndexBySearchWhat(const QString& text, SEARCH_WHAT what, bool caseSensitive) const
{
    QMutexLocker lock(&m_Lock);
    return findIndex(text, what, caseSensitive);
}

CGUserData* CGUser::GetUserDataBySearchWhat(const QString& text, SEARCH_WHAT what, bool refresh)
{
    QMutexLocker lock(&m_Lock);
    const int i = findIndex(text, what, false);
    return i < 0 ? nullptr : GetUserDataByIndex(static_cast<unsigned long>(i), refresh);
}

CGUserData* CGUser::GetUserDataByCiSearchWhat(const QString& text, SEARCH_WHAT what, bool refresh)
{
    return GetUserDataBySearchWhat(text, what, refresh);
}

CGUserData* CGUser::GetUserDataByIndex(unsigned long index, bool refresh)
{
    QMutexLocker lock(&m_Lock);
    if (index >= m_Users.size() || !m_Users[index]) return nullptr;
    CGUserData* r = m_Users[index];
    // Refreshes only the CGData part, the mail-server block, from the file. The logged-in record
    // is left out because it may hold changes not yet written.
    if (refresh && r != m_LoggedIn && !m_Path.isEmpty()) r->CGData::Read(r->m_Section, m_Path);
    return r;
}

const CGUserData* CGUser::GetUserDataByIndex(unsigned long index) const
{
    QMutexLocker lock(&m_Lock);
    return index < m_Users.size() ? m_Users[index] : nullptr;
}

// Returns the first match in list order and does not reserve it, so repeated calls give the same
// dummy until it is converted or removed.
CGUserData* CGUser::GetNextDummy(S_DUMMY_TYPE type)
{
    QMutexLocker lock(&m_Lock);
    for (CGUserData* r : m_Users) {
        if (!r || !r->IsDummy()) continue;
        const bool ext = r->IsExternalUser();
        switch (type) {
        case DUMMY_ANY: return r;
        case DUMMY_AUTHOR:
            if (!ext && r->m_Author == 1) return r;
            break;
        case DUMMY_TYPIST:
            if (!ext && r->m_Author == 0) return r;
            break;
        case DUMMY_EXT_AUTHOR:
            if (ext && r->m_Author == 1) return r;
            break;
        case DUMMY_EXT_TYPIST:
            if (ext && r->m_Author == 0) return r;
            break;
        default: return nullptr;
        }
    }
    return nullptr;
}

bool CGUser::IsDummyAvailable()
{
    // Dummies can be used up by other workstations, so the file is looked at before answering.
    Reload();
    return GetNextDummy(DUMMY_ANY) != nullptr;
}

CGUserData* CGUser::GetNextDummyAuthor()
{
    Reload();
    return GetNextDummy(DUMMY_AUTHOR);
}

CGUserData* CGUser::GetNextDummyTypist()
{
    Reload();
    return GetNextDummy(DUMMY_TYPIST);
}

bool CGUser::IsDummyAuthorAvailable()
{
    return GetNextDummyAuthor() != nullptr;
}

bool CGUser::IsDummyTypistAvailable()
{
    return GetNextDummyTypist() != nullptr;
}

// Each type is an index into the table below. The first row, for instance, counts compact users
// who are authors and not external, whether dummy or not; the fifth counts external authors who
// are dummies.
unsigned CGUser::GetUserCountCompact(S_COMPACTUSER_TYPE type) const
{
    QMutexLocker lock(&m_Lock);
    struct Want
    {
        int author, ext, dummy; // -1: any
    };
    static const Want wants[] = {{1, 0, -1}, {0, 0, -1}, {1, 1, -1}, {0, 1, -1}, {1, 1, 1}, {0, 1, 1}};
    if (int(type) < 0 || int(type) > 5) return 0;
    const Want w = wants[type];
    unsigned n = 0;
    for (const CGUserData* r : m_Users) {
        if (!r || !r->IsCompactUser()) continue;
        if ((r->m_Author & 1) != w.author || int(r->IsExternalUser()) != w.ext) continue;
        if (w.dummy >= 0 && int(r->IsDummy()) != w.dummy) continue;
        ++n;
    }
    return n;
}

// Returns the lowest free number for the prefix: with "Author_1" and "Author_3" taken, the result
// is "Author_2". Idents are compared without regard to case, and only against the list in memory.
QString CGUser::GetFreeDummyID(S_COMPACTUSER_TYPE type) const
{
    QMutexLocker lock(&m_Lock);
    static const char* const prefixes[] = {"Author_", "Typist_", "ExtAuthor_", "ExtTypist_"};
    if (int(type) < 0 || int(type) > 3) return {};
    for (int n = 1;; ++n) {
        const QString id = QLatin1String(prefixes[type]) + QString::number(n);
        if (findIndex(id, SEARCH_IDENT, false) < 0) return id;
    }
}

// Sets the mail path in the record only; writing the record is left to the caller. For the ident
// "kb" it tries "Inboxkb", then "Inboxkb0", "Inboxkb1" and so on until no user has that path.
void CGUser::MakeInboxDirForUser(CGUserData* user)
{
    QMutexLocker lock(&m_Lock);
    if (!user) return;
    // The ident becomes a folder name: only a valid one.
    if (user->m_Ident.isEmpty() || !CGUserData::IsValidIdent(user->m_Ident)) return;
    const QString base = QStringLiteral("Inbox") + user->m_Ident;
    if (findIndex(base, SEARCH_INBOX, false) < 0) {
        user->m_MailPath = base;
        return;
    }
    for (int n = 0;; ++n) {
        const QString candidate = base + QString::number(n);
        if (findIndex(candidate, SEARCH_INBOX, false) < 0) {
            user->m_MailPath = candidate;
            return;
        }
    }
}

// ---- changes of the file ----

CGUserData* CGUser::AddUser(const CGUserData* user)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || m_Path.isEmpty()) return nullptr;
    auto* rec = user ? new CGUserData(*user) : new CGUserData();
    IniFile::Transaction t(users::definitionFile(m_Path));
    // Another workstation may have added a user of that name meanwhile.
    if (!t.isActive() || rec->m_Section.isEmpty() || t->hasSection(rec->m_Section)) {
        delete rec;
        return nullptr;
    }
    // The copy may carry the read source and baseline of the record it was made from. Both are
    // dropped, so that the new section is written in full rather than as differences from another
    // one.
    rec->SetReadSource(QString(), 0, -1, false);
    rec->m_Baseline.clear();
    if (!rec->Write(m_Path) || !t.commit()) {
        delete rec;
        return nullptr;
    }
    // Joins the list only after the commit. The list owns the record; the caller gets a pointer to
    // it.
    m_Users.push_back(rec);
    return rec;
}

// An unknown user counts as deleted and gives true. The logged-in user cannot be deleted. The
// section leaves the file before the record leaves the list, so a failed removal changes neither.
bool CGUser::DeleteUser(const QString& text, SEARCH_WHAT what)
{
    QMutexLocker lock(&m_Lock);
    if (m_Path.isEmpty()) return false;
    if (!m_Initialised) return true;
    const int i = findIndex(text, what, false);
    if (i < 0) return true;
    CGUserData* rec = m_Users[size_t(i)];
    if (!rec || rec == m_LoggedIn) return false;
    if (!rec->m_Section.isEmpty() && !users::definitionFile(m_Path)->removeSection(rec->m_Section)) return false;
    m_Users.erase(m_Users.begin() + i);
    m_Retired.push_back(rec);
    return true;
}

bool CGUser::UpdateUser(const CGUserData* user, const QString* oldIdent)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || !user || m_Path.isEmpty()) return false;
    // oldIdent is needed when the ident itself was edited, because the listed record is still
    // found under the old one.
    const int i = findIndex(oldIdent ? *oldIdent : user->m_Ident, SEARCH_IDENT, false);
    if (i < 0) return false;
    CGUserData* rec = m_Users[size_t(i)];
    // The caller may pass the listed record itself, already changed, or a separate copy to be
    // taken over.
    if (rec != user) *rec = *user;
    IniFile::Transaction t(users::definitionFile(m_Path));
    if (!t.isActive()) return false;
    if (oldIdent && *oldIdent != user->m_Ident && !oldIdent->isEmpty()) {
        if (!t->removeSection(*oldIdent)) return false;
        // Moved to a section the file does not have yet: written whole.
        if (!t->hasSection(rec->m_Section)) {
            rec->Baseline();
            rec->m_Baseline.clear();
        }
    }
    return rec->Write(m_Path) && t.commit();
}

// Expects the new name in m_Ident and the old one still in m_Section, and makes the section follow
// the ident.
bool CGUser::RenameUser(CGUserData* user)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || !user || m_Path.isEmpty()) return false;
    const QString old = user->m_Section;
    IniFile::Transaction t(users::definitionFile(m_Path));
    if (!t.isActive()) return false;
    // Never into another user's section.
    if (user->m_Ident.isEmpty()
        || (user->m_Ident.compare(old, Qt::CaseInsensitive) != 0 && t->hasSection(user->m_Ident)))
        return false;
    // The section moves as the file holds it now (keys other programs keep there, other workstations'
    // changes), then the record writes what it changed since it read it.
    const bool moved = !old.isEmpty() && t->hasSection(old);
    const QStringList lines = moved ? t->sectionLines(old) : QStringList();
    if (moved && (!t->removeSection(old) || !t->writeSection(user->m_Ident, lines))) return false;
    user->m_Section = user->m_Ident;
    // Kept so that a failed write can be undone: the record then points at its old section again,
    // with the matching baseline.
    const users::SectionBaseline before = user->Baseline();
    // With no old section to move, nothing of the record is in the file yet, so it is written
    // without a baseline.
    if (!moved) user->m_Baseline.clear();
    if (user->Write(m_Path) && t.commit()) return true;
    user->m_Section = old;
    user->m_Baseline = before;
    return false;
}

// Turns a dummy's section into one for a real user in a single transaction. The record keeps its
// address and changes only after the commit, so a failure leaves the dummy as it was.
bool CGUser::ConvertDummy(CGUserData* dummy, const CGUserData& converted)
{
    QMutexLocker lock(&m_Lock);
    if (!m_Initialised || !dummy || m_Path.isEmpty() || converted.m_Ident.isEmpty()) return false;
    if (std::find(m_Users.begin(), m_Users.end(), dummy) == m_Users.end()) return false;
    const QString old = dummy->m_Section;
    IniFile::Transaction t(users::definitionFile(m_Path));
    if (!t.isActive() || old.isEmpty() || !t->hasSection(old)) return false;
    // Another workstation converted it first.
    if ((t->integer(old, QStringLiteral("CompactFlags"), 0) & 2) == 0) return false;
    if (converted.m_Ident.compare(old, Qt::CaseInsensitive) != 0 && t->hasSection(converted.m_Ident)) return false;
    CGUserData rec(converted);
    rec.m_Section = converted.m_Ident;
    rec.SetReadSource(QString(), 0, -1, false);
    rec.m_Baseline.clear();
    if (!t->removeSection(old) || !rec.Write(m_Path) || !t.commit()) return false;
    *dummy = rec;
    return true;
}

// Swaps two positions in memory only. The new order reaches the file when WriteAllUsers writes the
// list. Equal indexes are valid and change nothing.
bool CGUser::ExchangeUsers(int a, int b)
{
    QMutexLocker lock(&m_Lock);
    const int n = int(m_Users.size());
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
    if (a != b) std::swap(m_Users[size_t(a)], m_Users[size_t(b)]);
    return true;
}
