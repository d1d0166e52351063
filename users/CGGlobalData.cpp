/*
 * Loads the installation-wide settings from the definition file into one record and sends changes
 * back. Read fills the fields, then the subfolder names, and ends by keeping the file's own text
 * of each section as a baseline. Write turns the fields into key and value pairs through
 * sectionEntries, lets each baseline put in what changed, merges the subfolder names and commits
 * it all as one transaction. The release states are not part of a record: they sit in one map
 * shared by the whole process, so the state texts and flags written are whatever that map holds at
 * that moment.
 */
#include "users/CGGlobalData.h"

#include "base/ProfileExchange.h"
#include "base/UtilsStrings.h"
#include "platform/IniFile.h"
#include "users/DefinitionFile.h"

using platform::IniFile;
using ProfileExchange::GetInt;
using ProfileExchange::GetString;

const CGGlobalData CGGlobalData::def;

namespace {

const QString kAdmin = QStringLiteral("ADMIN");
const QString kApplications = QStringLiteral("APPLICATIONS");
const QString kProtestNotes = QStringLiteral("PROTESTNOTES");
const QString kReleaseSteps = QStringLiteral("DOC_RELEASE_STEPS");
// Holds the subfolder names; it goes through CSubfolders::Merge and has no entry in m_Baselines,
// unlike the four sections above.
const QString kKorvo7 = QStringLiteral("KORVO7");

std::map<unsigned, RELEASESTATUS> g_releaseMap;
// Kept apart from "the map is empty", because a call without a file name can seed defaults before
// the file has been read.
bool g_releaseFileRead = false;

int clampTo(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// letter must lie in 0 to 25: 0 gives "SUBFOLDER_A", 25 gives "SUBFOLDER_Z".
QString subfolderKey(int letter)
{
    return QStringLiteral("SUBFOLDER_") + QChar(u'A' + letter);
}

} // namespace

// ---- subfolders ----

bool CGGlobalData::CSubfolders::Add(const QString& name)
{
    // emplace does not replace, so the first spelling wins: after "Dictate", adding "DICTATE"
    // returns false and the set still shows "Dictate".
    return m_Names.emplace(name.toLower(), name).second;
}

// The order is that of the lower-cased names. Merge hands out the letters in this order.
CFiles CGGlobalData::CSubfolders::GetAll() const
{
    CFiles all;
    for (const auto& [folded, name] : m_Names) all.push_back(name);
    return all;
}

int CGGlobalData::CSubfolders::Read(const QString& ini)
{
    Clear();
    // All 26 letters are looked at, so a gap in the file (A and C set, B missing) does not hide
    // the names after it.
    for (int i = 0; i < kMaxNames; ++i) {
        const QString v = GetString(kKorvo7, subfolderKey(i), QString(), &ini).trimmed();
        if (!v.isEmpty()) Add(v);
    }
    // Taken after duplicates have collapsed, so Changes() is empty straight after a read.
    Remember();
    return 1;
}

users::ListChanges CGGlobalData::CSubfolders::Changes() const
{
    QStringList before, after;
    for (const QString& n : m_Baseline) before << n;
    for (const QString& n : GetAll()) after << n;
    return users::ListChanges::between(before, after);
}

// Works in three steps: collect the names the file holds now, apply this set's additions and
// removals to them, then lay the result out over the letters again. Any failed step returns false
// before the commit and leaves merged untouched.
bool CGGlobalData::CSubfolders::Merge(IniFile& ini, CSubfolders* merged) const
{
    IniFile::Transaction t(ini);
    if (!t.isActive()) return false;
    CSubfolders result;
    QStringList held;
    for (int i = 0; i < kMaxNames; ++i) {
        const QString v = t->value(kKorvo7, subfolderKey(i)).value_or(QString()).trimmed();
        if (!v.isEmpty()) held << v;
    }
    const users::ListChanges changes = Changes();
    for (const QString& n : users::applyListChanges(held, changes)) result.Add(n);
    // Without changes no key is touched, yet merged still receives the file's current names, which
    // is how the record picks up names added elsewhere.
    if (!changes.isEmpty()) {
        if (!users::selectFileWritable(ini.path())) return false;
        const CFiles names = result.GetAll();
        // The sorted names fill the letters from A, and keys left over behind them are removed.
        // With A=alpha and B=gamma in the file, adding beta leaves A alone, sets B to beta and C
        // to gamma.
        for (int i = 0; i < kMaxNames; ++i) {
            const QString key = subfolderKey(i);
            const std::optional<QString> current = t->value(kKorvo7, key);
            if (i < int(names.size())) {
                const QString want = names[size_t(i)].trimmed();
                // A missing key compares unequal to any text, so it is written as well.
                if (current != want && !t->setValue(kKorvo7, key, want)) return false;
            } else if (current && !t->removeKey(kKorvo7, key)) {
                return false;
            }
        }
    }
    if (!t.commit()) return false;
    if (merged) {
        *merged = result;
        merged->Remember();
    }
    return true;
}

// On success the set becomes what was written, with a fresh baseline, so a second Write has
// nothing to send. On failure the set and its baseline stay as they were and the same changes can
// be tried again.
int CGGlobalData::CSubfolders::Write(const QString& ini)
{
    CSubfolders merged;
    if (!Merge(*users::definitionFile(ini), &merged)) return 0;
    *this = merged;
    return 1;
}

// ---- the record ----

CGGlobalData::CGGlobalData() = default;
CGGlobalData::~CGGlobalData() = default;

// The bit order must match the unpacking in Read. Windows login and protest notes switched on give
// 1 + 4 = 5.
quint32 CGGlobalData::MakeLoginCheck() const
{
    return (m_UseWindowsLogin ? 1u : 0u) | (m_LoginFlag1 ? 2u : 0u) | (m_ProtestNotesInUse ? 4u : 0u);
}

quint32 CGGlobalData::MakePrioCheck() const
{
    return (m_CheckNoPrio ? 1u : 0u) | (m_CheckWithPrio ? 2u : 0u);
}

quint32 CGGlobalData::MakeStatusCheck() const
{
    return (m_RemoveFinished ? 1u : 0u) | (m_RemoveDeleted ? 2u : 0u);
}

quint32 CGGlobalData::MakeDocCheck() const
{
    return (m_DocWorkflowActive ? 1u : 0u) | (m_RemoveDocLogs ? 2u : 0u);
}

// Adds up the bits of the active states in the shared map. States 1, 5 and 10 active give 1 + 16 +
// 512 = 529. A state above 10 has no bit and is left out.
quint32 CGGlobalData::MakeDocLogCheck() const
{
    quint32 flags = 0;
    for (const auto& [state, status] : g_releaseMap)
        if (status.active == 1 && state < DocStatusFlags.size()) flags |= DocStatusFlags[state];
    return flags;
}

int CGGlobalData::Read(const QString& ini, bool defaultLogging)
{
    auto file = users::definitionFile(ini);
    IniFile::Pin pin(*file); // one version of the file for the whole record
    const CGGlobalData& d = def;
    CGData::Read(kAdmin, ini);

    m_Logging = GetInt(kApplications, QStringLiteral("DS_LOGGING"), defaultLogging ? 1 : 0, &ini);
    const int login = GetInt(kApplications, QStringLiteral("LOGIN_FLAGS"), d.m_UseWindowsLogin, &ini);
    // Each field becomes exactly 0 or 1: a stored 5 gives 1, 0 and 1. Higher bits of the word are
    // ignored here, and sectionEntries passes the mask 7 so that they do not count as this
    // record's.
    m_UseWindowsLogin = login & 1;
    m_LoginFlag1 = (login >> 1) & 1;
    m_ProtestNotesInUse = (login >> 2) & 1;
    m_FourVoicePath = GetString(kApplications, QStringLiteral("FourVoicePath"), d.m_FourVoicePath, &ini);
    m_SpeaKINGPath = GetString(kApplications, QStringLiteral("SpeaKINGPath"), d.m_SpeaKINGPath, &ini);
    m_SpeaKINGPathIn = GetString(kApplications, QStringLiteral("SpeaKINGPathIn"), d.m_SpeaKINGPathIn, &ini);
    const int prio = GetInt(kApplications, QStringLiteral("APDL_DICT_PRIO"), int(d.MakePrioCheck()), &ini);
    m_NoPrioDays = clampTo(GetInt(kApplications, QStringLiteral("APDL_DICT_NOPRIO_DAYS"), d.m_NoPrioDays, &ini), 1, 99);
    m_WithPrioDays
        = clampTo(GetInt(kApplications, QStringLiteral("APDL_DICT_WITHPRIO_DAYS"), d.m_WithPrioDays, &ini), 1, 99);
    m_CheckNoPrio = prio & 1;
    m_CheckWithPrio = (prio >> 1) & 1;
    // With both checks on, the period without priority may not be shorter than the one with
    // priority: 5 and 10 days become 10 and 10. It runs after the clamping, so the result stays
    // within 1 to 99.
    if (m_CheckNoPrio && m_CheckWithPrio && m_NoPrioDays < m_WithPrioDays) m_NoPrioDays = m_WithPrioDays;
    const int status = GetInt(kApplications, QStringLiteral("DEL_DICT_STATUS"), int(d.MakeStatusCheck()), &ini);
    m_RemoveFinished = status & 1;
    m_RemoveDeleted = (status >> 1) & 1;
    // Out-of-range day counts are pulled to the nearest limit: 0 becomes 30, 2000 becomes 990.
    m_FinishedDays
        = clampTo(GetInt(kApplications, QStringLiteral("DEL_STATUS_FINISHED_DAYS"), d.m_FinishedDays, &ini), 30, 990);
    m_DeletedDays
        = clampTo(GetInt(kApplications, QStringLiteral("DEL_STATUS_DELETED_DAYS"), d.m_DeletedDays, &ini), 30, 990);

    m_AdminName = GetString(kAdmin, QStringLiteral("ADM_NAME"), d.m_AdminName, &ini);
    m_AdminPassword = GetCrypted(kAdmin, QStringLiteral("ADM_PWD%i"), d.m_AdminPassword, &ini);
    // Cleared first, so that reading again does not carry over text from an earlier read.
    m_AdminPasswordUnread.clear();
    // An empty password may mean that none is stored or that it could not be decrypted. Decrypting
    // the raw text once more tells the two apart; only text that fails is kept, for sectionEntries
    // to write back.
    if (m_AdminPassword.isEmpty()) {
        const QString stored = GetString(kAdmin, QStringLiteral("ADM_PWD1"), QString(), &ini).trimmed();
        QString plain;
        if (!stored.isEmpty() && !DecryptPassword(stored, plain, 1)) m_AdminPasswordUnread = stored;
    }
    m_LdapImpBase = GetString(kAdmin, QStringLiteral("LDAP_IMP_BASE"), d.m_LdapImpBase, &ini);
    m_LdapImpName = GetString(kAdmin, QStringLiteral("LDAP_IMP_NAME"), d.m_LdapImpName, &ini);
    m_LdapImpName2 = GetString(kAdmin, QStringLiteral("LDAP_IMP_NAME2"), d.m_LdapImpName2, &ini);
    m_LdapImpSep = GetInt(kAdmin, QStringLiteral("LDAP_IMP_SEP"), d.m_LdapImpSep, &ini);
    m_LdapImpCompany = GetString(kAdmin, QStringLiteral("LDAP_IMP_COMPANY"), d.m_LdapImpCompany, &ini);
    m_LdapImpDepartment = GetString(kAdmin, QStringLiteral("LDAP_IMP_DEPARTMENT"), d.m_LdapImpDepartment, &ini);
    m_LdapImpTelefon = GetString(kAdmin, QStringLiteral("LDAP_IMP_TELEFON"), d.m_LdapImpTelefon, &ini);
    m_LdapImpIdent = GetString(kAdmin, QStringLiteral("LDAP_IMP_IDENT"), d.m_LdapImpIdent, &ini);
    m_LdapImpEmail = GetString(kAdmin, QStringLiteral("LDAP_IMP_EMAIL"), d.m_LdapImpEmail, &ini);
    m_LdapImpLogin = GetString(kAdmin, QStringLiteral("LDAP_IMP_LOGIN"), d.m_LdapImpLogin, &ini);
    m_LdapImpAuthor = GetString(kAdmin, QStringLiteral("LDAP_IMP_AUTHOR"), d.m_LdapImpAuthor, &ini);

    const int doc = GetInt(kApplications, QStringLiteral("DS_DOCLOG_FLAGS"), int(d.MakeDocCheck()), &ini);
    m_DocWorkflowActive = doc & 1;
    m_RemoveDocLogs = (doc >> 1) & 1;
    m_DocLogDays = GetInt(kApplications, QStringLiteral("DOC_WORKFLOW_DEL_DAYS"), d.m_DocLogDays, &ini);

    ReadProtestNotes(ini);
    GetDocReleaseMap(ini);
    m_Subfolders.Read(ini);
    // Still under the pin, so the baseline text comes from the same version of the file as the
    // fields.
    remember(ini);
    return 1;
}

// Packs the notes to the front of the arrays, so gaps in the file's numbering vanish: author notes
// 1 and 3 filled with 2 empty end up at index 0 and 1, with a count of 2.
int CGGlobalData::ReadProtestNotes(const QString& ini)
{
    m_AuthorNoteCount = 0;
    m_TypistNoteCount = 0;
    m_AuthorNotes.fill(QString());
    m_TypistNotes.fill(QString());
    auto take = [&](const QString& key, std::array<QString, 20>& notes, int& count) {
        const QString read = GetString(kProtestNotes, key, QString(), &ini);
        // cut counts UTF-16 units while n counts characters, so 64 characters can take up to 128
        // units. Trimming comes after the cut and can shorten the note further.
        qsizetype cut = 0; // 64 characters; one outside the basic plane is never split
        for (int n = 0; n < 64 && cut < read.size(); ++n)
            cut += (read[cut].isHighSurrogate() && cut + 1 < read.size() && read[cut + 1].isLowSurrogate()) ? 2 : 1;
        const QString v = read.left(cut).trimmed();
        // An empty note is stored but does not advance count, so the next one overwrites it. The
        // index stays below 20 because each array is offered just 20 keys.
        notes[size_t(count)] = v;
        if (!v.isEmpty()) ++count;
    };
    for (int i = 1; i <= 20; ++i) {
        take(QStringLiteral("PROTEST_AUTHOR%1").arg(i), m_AuthorNotes, m_AuthorNoteCount);
        take(QStringLiteral("PROTEST_TYPIST%1").arg(i), m_TypistNotes, m_TypistNoteCount);
    }
    // Only a section without any lines gets the suggestions; one whose notes are all empty stays
    // empty. sectionEntries sends the arrays whatever the counts say, so the suggestions can reach
    // the file with the record.
    if (users::definitionFile(ini)->sectionLines(kProtestNotes).isEmpty()) {
        // Suggestions only: the counts stay 0 until they are written and read again.
        for (int i = 0; i < 3; ++i) m_AuthorNotes[size_t(i)] = Utils::LoadStringA(IDS_AUTHOR_NOTE_FIRST + unsigned(i));
        for (int i = 0; i < 4; ++i) m_TypistNotes[size_t(i)] = Utils::LoadStringA(IDS_TYPIST_NOTE_FIRST + unsigned(i));
    }
    return 1;
}

// Sends all 40 keys without comparing them with a baseline, unlike Write.
int CGGlobalData::WriteProtestNotes(const QString& ini) const
{
    users::SectionEntries e;
    sectionEntries(kProtestNotes, e);
    IniFile::Transaction t(users::definitionFile(ini));
    for (const auto& x : e) t->setValue(kProtestNotes, x.key, x.value);
    t.commit();
    return 1;
}

// ---- release states ----

std::map<unsigned, RELEASESTATUS>& CGGlobalData::GetDocReleaseMap(const QString& ini)
{
    // The file's states are read on the first call that names the file, also when an earlier call
    // without a file already seeded the defaults.
    if (!ini.isEmpty() && !g_releaseFileRead) {
        // Set whether or not the file names any state, so the file is read once until
        // ResetDocReleaseMap.
        g_releaseFileRead = true;
        InitReleaseStatesFrmIni(ini);
    }
    if (g_releaseMap.empty()) g_releaseMap[5] = {Utils::LoadStringA(IDS_RELEASE_FOR_CORRECTION), 1};
    // States 1 and 10 are created if missing and get their standard text whenever it is empty.
    // State 5 is seeded only into an empty map.
    for (const unsigned state : {1u, 10u}) {
        RELEASESTATUS& s = g_releaseMap[state];
        if (s.text.isEmpty()) {
            s.text = Utils::LoadStringA(state == 1 ? IDS_RELEASE_WRITTEN : IDS_RELEASE_FINISHED);
            s.active = 1;
        }
    }
    return g_releaseMap;
}

void CGGlobalData::InitReleaseStatesFrmIni(const QString& ini)
{
    for (unsigned i = 1; i <= 10; ++i) {
        const QString v = GetString(kReleaseSteps, QStringLiteral("RELEASE_STATUS%1").arg(i), QString(), &ini);
        // The call without a file name seeds the defaults before the first text goes in, so a text
        // from the file replaces the default of the same state. An empty text leaves the default.
        if (!v.isEmpty()) GetDocReleaseMap(QString())[i].text = v;
    }
    quint32 flags = quint32(GetInt(kReleaseSteps, QStringLiteral("RELEASESTATE_FLAGS"), 0, &ini));
    // A missing or zero word falls back to state 5 alone (0x10).
    if (flags == 0) flags = 0x10;
    // 0x201 holds the bits of states 1 and 10, which are thus switched on whatever the file says.
    // A stored 8 becomes 0x209: states 1, 4 and 10.
    SetDocMapActiveStates(flags | 0x201);
}

void CGGlobalData::SetDocMapActiveStates(quint32 flags)
{
    for (auto& [state, status] : g_releaseMap) {
        // A state without text keeps its active value, whatever the flags say.
        if (status.text.isEmpty()) continue;
        const quint32 bit = state < DocStatusFlags.size() ? DocStatusFlags[state] : 0;
        status.active = (flags & bit) != 0 ? 1 : 0;
    }
}

// An unknown state gives an empty text; DocReleaseMap2Ini relies on this for states the map lacks.
QString CGGlobalData::GetReleaseStatus(const unsigned& state)
{
    const auto it = g_releaseMap.find(state);
    return it == g_releaseMap.end() ? QString() : it->second.text;
}

// The comparison is exact, case included. If two states share a text, the lower number is
// returned; 0 means not found.
unsigned CGGlobalData::GetReleaseStatusOpCode(const QString& text)
{
    for (const auto& [state, status] : g_releaseMap)
        if (status.text == text) return state;
    return 0;
}

// Both must go together: with the flag left set, the cleared map would be filled with the defaults
// instead of the file's states.
void CGGlobalData::ResetDocReleaseMap()
{
    g_releaseMap.clear();
    g_releaseFileRead = false;
}

int CGGlobalData::ReleaseStates2Ini(const QString& ini) const
{
    users::SectionEntries e;
    sectionEntries(kReleaseSteps, e);
    IniFile::Transaction t(users::definitionFile(ini));
    for (const auto& x : e) t->setValue(kReleaseSteps, x.key, x.value);
    t.commit();
    return 1;
}

// Writes all ten states, an empty text for those missing from the map, whereas ReleaseStates2Ini
// sends only the states the map holds.
int CGGlobalData::DocReleaseMap2Ini(const QString& ini) const
{
    IniFile::Transaction t(users::definitionFile(ini));
    for (unsigned i = 1; i <= 10; ++i)
        t->setValue(kReleaseSteps, QStringLiteral("RELEASE_STATUS%1").arg(i), GetReleaseStatus(i));
    t->setValue(kReleaseSteps, QStringLiteral("RELEASESTATE_FLAGS"), QString::number(MakeDocLogCheck()));
    t.commit();
    return 1;
}

// ---- writing ----

bool CGGlobalData::sectionEntries(const QString& section, users::SectionEntries& out) const
{
    auto text = [&](const char* key, const QString& v) { out.push_back({QLatin1String(key), v}); };
    auto num = [&](const char* key, qint64 v) { out.push_back({QLatin1String(key), QString::number(v)}); };
    // bits names the part of a flags word that belongs to this record, 7 for three switches and 3
    // for two.
    auto flags = [&](const char* key, quint32 v, quint32 bits) {
        out.push_back({QLatin1String(key), QString::number(v), bits});
    };
    if (section == kAdmin) {
        ServerEntries(out);
        text("ADM_NAME", m_AdminName);
        QString stored;
        // The undecrypted text goes back unchanged only while the password is empty; a newly
        // entered password takes its place. If encryption fails, false makes Write give up before
        // its commit.
        if (m_AdminPassword.isEmpty() && !m_AdminPasswordUnread.isEmpty())
            stored = m_AdminPasswordUnread;
        else if (!EncryptPassword(m_AdminPassword, stored, 1))
            return false;
        text("ADM_PWD1", stored);
        text("LDAP_IMP_BASE", m_LdapImpBase);
        text("LDAP_IMP_NAME", m_LdapImpName);
        text("LDAP_IMP_NAME2", m_LdapImpName2);
        num("LDAP_IMP_SEP", m_LdapImpSep);
        text("LDAP_IMP_COMPANY", m_LdapImpCompany);
        text("LDAP_IMP_DEPARTMENT", m_LdapImpDepartment);
        text("LDAP_IMP_TELEFON", m_LdapImpTelefon);
        text("LDAP_IMP_IDENT", m_LdapImpIdent);
        text("LDAP_IMP_EMAIL", m_LdapImpEmail);
        text("LDAP_IMP_LOGIN", m_LdapImpLogin);
        text("LDAP_IMP_AUTHOR", m_LdapImpAuthor);
    } else if (section == kApplications) {
        num("DS_LOGGING", m_Logging);
        flags("LOGIN_FLAGS", MakeLoginCheck(), 7);
        text("FourVoicePath", m_FourVoicePath);
        text("SpeaKINGPath", m_SpeaKINGPath);
        text("SpeaKINGPathIn", m_SpeaKINGPathIn);
        flags("DS_DOCLOG_FLAGS", MakeDocCheck(), 3);
        num("DOC_WORKFLOW_DEL_DAYS", m_DocLogDays);
        flags("APDL_DICT_PRIO", MakePrioCheck(), 3);
        num("APDL_DICT_NOPRIO_DAYS", m_NoPrioDays);
        num("APDL_DICT_WITHPRIO_DAYS", m_WithPrioDays);
        flags("DEL_DICT_STATUS", MakeStatusCheck(), 3);
        num("DEL_STATUS_FINISHED_DAYS", m_FinishedDays);
        num("DEL_STATUS_DELETED_DAYS", m_DeletedDays);
    } else if (section == kProtestNotes) {
        for (int i = 0; i < 20; ++i)
            out.push_back({QStringLiteral("PROTEST_AUTHOR%1").arg(i + 1), m_AuthorNotes[size_t(i)]});
        for (int i = 0; i < 20; ++i)
            out.push_back({QStringLiteral("PROTEST_TYPIST%1").arg(i + 1), m_TypistNotes[size_t(i)]});
    } else if (section == kReleaseSteps) {
        for (const auto& [state, status] : g_releaseMap)
            out.push_back({QStringLiteral("RELEASE_STATUS%1").arg(state), status.text});
        num("RELEASESTATE_FLAGS", MakeDocLogCheck());
    }
    return true;
}

// Must see the file in the version the fields were read from, otherwise a foreign change would
// look like one made here.
void CGGlobalData::remember(const QString& ini)
{
    // The baseline is the file's text as read: a value the reader normalised (a clamped day count, a
    // subfolder list with a duplicate) differs from it and is written back in its normal form.
    auto file = users::definitionFile(ini);
    for (const QString& section : {kAdmin, kApplications, kProtestNotes, kReleaseSteps}) {
        QSet<QString> keys;
        users::SectionEntries e;
        for (const QString& k : file->keys(section)) {
            // Keys are folded to lower case for the set, while the entries keep the file's
            // spelling.
            keys.insert(k.toLower());
            e.push_back({k, file->value(section, k).value_or(QString())});
        }
        m_Baselines[section].set(keys, e);
    }
}

int CGGlobalData::Write(const QString& ini) const
{
    if (ini.isEmpty()) return 0;
    IniFile::Transaction t(users::definitionFile(ini));
    if (!t.isActive()) return 0;
    // The new baselines wait here until the commit has succeeded. After a failure the old ones
    // still describe the file, so the next Write sends the same changes again.
    QMap<QString, users::SectionBaseline::Pending> pending;
    for (const QString& section : {kAdmin, kApplications, kProtestNotes, kReleaseSteps}) {
        users::SectionEntries e;
        if (!sectionEntries(section, e)) return 0;
        auto obsolete = [&section](const QString& k) {
            // The password is written only in its encrypted form, so the plain text key of version
            // 0 is dropped. The names here are in lower case, as in the key set remember builds.
            if (section == kAdmin) return k == QLatin1String("adm_pwd0");
            // Lets texts of states that are no longer in the map disappear from the file.
            if (section == kReleaseSteps) return k.startsWith(QLatin1String("release_status"));
            return false;
        };
        if (!m_Baselines[section].apply(t.file(), section, e, obsolete, &pending[section])) return 0;
    }
    // The subfolder names: only this record's additions and removals, over the names the file holds now.
    CSubfolders merged;
    if (!m_Subfolders.Merge(t.file(), &merged)) return 0;
    if (!t.commit()) return 0;
    for (auto it = pending.begin(); it != pending.end(); ++it) m_Baselines[it.key()].commit(std::move(it.value()));
    // Takes the merged names with their new baseline only now, after the commit.
    m_Subfolders = merged;
    return 1;
}
