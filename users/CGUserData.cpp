/*
 * Turns one user's record into the key=value lines of its section in the definition file and back.
 * On reading, lines go one at a time through ReadKey, which looks up a handler by folded key; what
 * depends on several lines waits in a ReadState until FinishRead. On writing, Entries produces the
 * complete list of keys, the mail and directory passwords go to a private file first, and the list
 * is then applied to the shared file within a transaction. The write is measured against a
 * baseline, the record as it was when read, which is rebuilt from the remembered text only when
 * first needed. Passwords that could not be decrypted are carried along in their stored form, so
 * that a write does not replace them with empty ones.
 */
#include "users/CGUserData.h"

#include "base/ProfileExchange.h"
#include "platform/IniFile.h"
#include "users/DefinitionFile.h"
#include "users/PrivatePasswords.h"

#include <QFileDevice>
#include <QHash>

#include <charconv>
#include <cstring>
#include <cmath>
#include <functional>

using platform::IniFile;
using users::SectionEntries;

// Built without a name, so its section, name and ident are all "default". The key handlers below
// take their fallback values from it when a line of the file holds something unusable.
const CGUserData CGUserData::def;

namespace {

// atoi: leading decimal digits with an optional sign, else 0 (wrapping like a 32-bit integer).
int leadingInt(QStringView text)
{
    // Parsing stops at the first character that is not a digit: "12abc" gives 12, "-5" gives -5,
    // and an empty text or "abc" gives 0. Callers that must tell a missing number from a real 0
    // cannot use this.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Unsigned, so overflow is defined and the full 32 bits survive a round trip: flags written as
    // "4294967295" come back as -1, which a cast to quint32 turns into the same flags again.
    quint32 v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = v * 10u + quint32(text[i].unicode() - u'0');
    return int(negative ? 0u - v : v);
}

// A decimal number (C locale) at the start of the text; nullopt when there is none.
std::optional<double> leadingDouble(QStringView text)
{
    // from_chars takes no leading plus sign, hence the skip below. The fixed format ignores
    // exponents, so "1e5" reads as 1. It does accept "inf" and "nan", which the isfinite test then
    // rejects.
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+') ++first;
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString dateText(double d)
{
    // Always six decimals with a point, whatever the user's locale, so that leadingDouble can read
    // it on another workstation: 1.5 becomes "1.500000".
    return QString::asprintf("%f", d);
}

QString withoutTrailingSlash(QString path)
{
    // Takes off one separator of either kind and no more: "D:\in\" becomes "D:\in". Folder keys
    // and supervised inbox folders pass through here on reading, so stored paths compare and join
    // the same way.
    if (path.endsWith(u'\\') || path.endsWith(u'/')) path.chop(1);
    return path;
}

template<size_t N> quint32 packInOrder(const std::array<int, N>& s)
{
    // Switch i becomes bit i, and a value other than 0 counts as set: {1, 0, 1} gives 5. The order
    // of the switches in the array is therefore part of the file format.
    quint32 w = 0;
    for (size_t i = 0; i < N; ++i)
        if (s[i]) w |= 1u << i;
    return w;
}

template<size_t N> void unpackInOrder(std::array<int, N>& s, quint32 w)
{
    // The inverse of packInOrder. The switches come back as 0 or 1, and bits beyond the array's
    // length are dropped, so they are not written again.
    for (size_t i = 0; i < N; ++i) s[i] = (w >> i) & 1u;
}

// Bit positions of the close-dictation and view-mode switches (switch i -> bit).
constexpr std::array<int, 5> kCloseDictBits {0, 2, 1, 3, 4};
// Position i holds the bit of switch i: here switches 0 and 1 trade places, so switch 0 alone
// packs to 2 and switch 1 alone to 1. Packing and unpacking must use the same table, and changing
// one alters the meaning of files already written.
constexpr std::array<int, 5> kViewModeBits {1, 0, 2, 3, 4};

template<size_t N> quint32 packMapped(const std::array<int, N>& s, const std::array<int, N>& bits)
{
    // Like packInOrder, but the bit comes from the table. No bit may occur twice in it, or two
    // switches would merge into one and could not be told apart on reading.
    quint32 w = 0;
    for (size_t i = 0; i < N; ++i)
        if (s[i]) w |= 1u << bits[i];
    return w;
}

template<size_t N> void unpackMapped(std::array<int, N>& s, quint32 w, const std::array<int, N>& bits)
{
    for (size_t i = 0; i < N; ++i) s[i] = (w >> bits[i]) & 1u;
}

unsigned capped(qint64 n, unsigned cap)
{
    // A negative number turns into a very large one and so ends at the cap instead of at 0: -1
    // with a cap of 16 gives 16.
    const quint32 u = quint32(n); // a negative number seen as unsigned
    return u > cap ? cap : u;
}

const QLatin1String kAuthorPrefix("PWD_AUTHOR_");

// Password keys of the record: key format -> field.
struct PasswordKey
{
    const char* format;
    QString CGUserData::*field;
};

} // namespace

CGUserData::CGUserData(const QString* name)
{
    // A null pointer and a pointer to an empty string differ here: the first yields a record
    // called "default", the second one without any names. Write refuses a record with an empty
    // section, so the second kind needs a section before it can be stored.
    const QString n = name ? *name : QStringLiteral("default");
    m_Section = n;
    m_Name = n;
    m_Ident = n;
    m_MainFrameViewMode[2] = IsCompactUser() ? 0 : 1;
}

CGUserData::CGUserData(const CGUserData& other) = default;

// Every field, the baseline included: a copy written back sends what changed since its original was read.
CGUserData& CGUserData::operator=(const CGUserData& other) = default;

CGUserData::~CGUserData() = default;

CGUserData CGUserData::Default()
{
    // Passes an empty name on purpose: the record has the usual initial settings but, unlike def,
    // an empty section, name and ident.
    const QString empty;
    return CGUserData(&empty);
}

CGUserData& CGUserData::CopyVirtualFrom(const CGUserData& other)
{
    // Takes over only who the user is and how to reach her. Settings, folders, passwords and the
    // baseline stay those of this record.
    m_Ident = other.m_Ident;
    m_Section = other.m_Section;
    m_Name = other.m_Name;
    m_Telefon = other.m_Telefon;
    m_Author = other.m_Author;
    m_Company = other.m_Company;
    m_Department = other.m_Department;
    m_Email = other.m_Email;
    return *this;
}

bool CGUserData::IsVirtualEqual(const CGUserData& other) const
{
    if (this == &other) return true;
    // The author property is compared through IsAuthor() and not through the raw m_Author, so two
    // records with different raw values still match when both give the same answer. Settings and
    // passwords play no part.
    return m_Ident == other.m_Ident && m_Section == other.m_Section && m_Name == other.m_Name
        && m_Telefon == other.m_Telefon && m_Company == other.m_Company && m_Department == other.m_Department
        && m_Email == other.m_Email && IsAuthor() == other.IsAuthor();
}

unsigned CGUserData::GetMaxPrio() const
{
    // The priority is held as text, the way the file has it, and parsed on each call. Text that
    // does not start with a number gives 0.
    return unsigned(leadingInt(m_MaxPrio));
}

void CGUserData::SetMaxPrio(unsigned n)
{
    m_MaxPrio = QString::number(n > 16 ? 16 : n);
}

void CGUserData::SetMaxPrio(const QString& n)
{
    // Goes through capped, so "20" and "-1" both end up as 16, while text without a leading number
    // becomes 0.
    SetMaxPrio(capped(leadingInt(n), 16));
}

unsigned CGUserData::GetAccess() const
{
    return unsigned(leadingInt(m_AccessLevel));
}

void CGUserData::SetAccess(unsigned n)
{
    // The same scheme as the priority with a limit of 15: the setter caps the number and stores it
    // as text, and GetAccess parses it again.
    m_AccessLevel = QString::number(n > 15 ? 15 : n);
}

void CGUserData::SetAccess(const QString& n)
{
    SetAccess(capped(leadingInt(n), 15));
}

void CGUserData::SetPop3Name(const QString& address, const QString& name)
{
    m_Pop3EmailAddress = address;
    m_Pop3Name = name;
}

void CGUserData::SetPop3User(const QString& user, const QString& password, int leaveCopy)
{
    m_Pop3User = user;
    m_Pop3Password = password;
    m_Pop3LeaveCopy = leaveCopy;
}

void CGUserData::SetSmtpUser(const QString& user, const QString& password)
{
    m_SmtpUser = user;
    m_SmtpPassword = password;
}

void CGUserData::SetLdapUser(const QString& user, const QString& password)
{
    m_LdapUser = user;
    m_LdapPassword = password;
}

bool CGUserData::GetAuthorPassword(const QString& author, QString& password) const
{
    // An unknown author leaves the caller's password untouched, so the return value has to be
    // checked. An author stored with an empty password counts as found.
    const auto it = m_AuthorPasswords.constFind(author);
    if (it == m_AuthorPasswords.cend()) return false;
    password = *it;
    return true;
}

void CGUserData::SetAuthorPassword(const QString& author, const QString& password)
{
    // Replaces an earlier password of the same author. The name is not checked here; Entries
    // leaves out names that cannot form a key when the record is written.
    m_AuthorPasswords.insert(author, password);
}

bool CGUserData::IsValidIdent(const QString& ident)
{
    // Checked in lower case, so capitals are accepted, including the capital umlauts, which fold
    // to the allowed ones. At most 16 characters, not the word "dict" in any case, and no dot at
    // either end: "a.b" passes, ".ab" and "a b" do not. An empty text passes, so a caller that
    // needs an ident must test for that itself.
    const QString id = ident.toLower();
    if (id.size() > 16 || id == QLatin1String("dict")) return false;
    if (id.startsWith(u'.') || id.endsWith(u'.')) return false;
    static const QString allowed = QStringLiteral("#'+-.@_\u00DF\u00E4\u00F6\u00FC");
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || allowed.contains(c)) continue;
        return false;
    }
    return true;
}

quint32 CGUserData::MakeCloseDictFlags() const
{
    // Switches 1 and 2 trade bits in this table: switch 1 alone gives 4, switch 2 alone gives 2.
    return packMapped(m_CloseDictFlags, kCloseDictBits);
}
quint32 CGUserData::MakePlayerFlags() const
{
    return packInOrder(m_PlayerMinimize);
}
quint32 CGUserData::MakeWriteApp() const
{
    return packInOrder(m_CreateTextFile);
}
quint32 CGUserData::MakeEMailImport() const
{
    return packInOrder(m_ImportFromReadEmails);
}
quint32 CGUserData::MakeFilter() const
{
    return packInOrder(m_FilterFlags);
}
quint32 CGUserData::MakeFwUpdate() const
{
    return packInOrder(m_FwUpdateFlags);
}
quint32 CGUserData::MakeMainFrameViewModes() const
{
    return packMapped(m_MainFrameViewMode, kViewModeBits);
}
int CGUserData::MakeAddInBox(int index) const
{
    // An index outside the list yields 0, the same value as a box with no flags set.
    return index >= 0 && index < m_SupervisedBoxes.size() ? m_SupervisedBoxes[index].PackedFlags() : 0;
}

bool CGUserData::Entries(SectionEntries& out) const
{
    // Appends to out without clearing it. When a password cannot be encrypted the method stops
    // halfway and returns false, leaving a partial list; the callers in this file then give up the
    // write or discard the list. The keys must match those of buildKeyTable and ReadKey, or a
    // value written here is not read back.
    ServerEntries(out);
    auto text = [&](const char* key, const QString& v) { out.push_back({QLatin1String(key), v}); };
    auto num = [&](const char* key, qint64 v) { out.push_back({QLatin1String(key), QString::number(v)}); };
    // An empty field may mean that the stored password could not be decrypted. In that case the
    // stored text is written back as it was, since encrypting the empty field would destroy a
    // password that another account may still be able to read. A field the user has filled since
    // then takes precedence.
    auto pwd = [&](const QString& keyFormat, const QString& plain) {
        const QString key = KeyForVersion(keyFormat, 1);
        QString stored;
        if (plain.isEmpty() && m_UnreadPasswords.contains(key))
            stored = m_UnreadPasswords.value(key);
        else if (!EncryptPassword(plain, stored, 1))
            return false;
        out.push_back({key, stored});
        return true;
    };
    text("NAME", m_Name);
    text("TELEFON", m_Telefon);
    text("IDENT", m_Ident);
    text("MAIL_PATH", m_MailPath);
    // The reader also accepts -1, but that value produces no entry here.
    if (m_Author == 0 || m_Author == 1) num("AUTHOR", m_Author);
    text("USERID", m_UserId);
    text("COMPANY", m_Company);
    text("DEPARTMENT", m_Department);
    text("DESKTOP", m_Desktop);
    text("OUTBOX_PATH", m_OutboxPath);
    text("ARCHIVE_PATH", m_ArchivePath);
    text("MAX_PRIO", m_MaxPrio);
    text("ACCESS_LEVEL", m_AccessLevel);
    num("PlayerViewMode", m_PlayerViewMode);
    num("WorkMode", m_WorkMode);
    num("VOLUME", m_Volume);
    num("BACKSPACE", m_Backspace);
    num("SPEED", m_Speed);
    num("TONE", m_Tone);
    num("SAVE_LIST_CONFIG", m_SaveListConfig);
    num("CLOSE_DICT_FLAGS", MakeCloseDictFlags());
    num("PLAYER_BUTTONS", m_PlayerButtons);
    num("InfoDictBeep", m_InfoDictBeep);
    num("AnnouncesDict", m_AnnouncesDict);
    num("ListenOnWinding", m_ListenOnWinding);
    num("FREWIND", m_FRewind);
    num("PlayInfoDict", m_PlayInfoDict);
    num("PLAYER_SELFASTART", m_PlayerSelfStart);
    num("PLAYER_MINIMIZE", MakePlayerFlags());
    num("AUTO_DELETE", m_AutoDelete);
    num("DELETE_DELAY", m_DeleteDelay);
    num("KEEP_FOLDER", m_KeepFolder);
    // Two 16-bit numbers share one key, the first in the low half: 7 and 30 give 7 + 30 * 65536 =
    // 1966087. The cast to int can make the written number negative; the reader undoes that by
    // going through quint32. The third number has a key of its own.
    num("DELETE_FOLDERS", int((m_DeleteFolders[0] & 0xFFFFu) | ((m_DeleteFolders[1] & 0xFFFFu) << 16)));
    num("DELETE_ARCHIVE", m_DeleteFolders[2] & 0xFFFFu);
    num("WriteProg", m_WriteProg);
    text("DefaultWriteProg", m_DefaultWriteProg);
    text("HigherExt", m_HigherExt);
    text("TextTemplate", m_TextTemplate);
    num("CreateTextFile", MakeWriteApp());
    text("CreatePath", m_CreatePath);
    num("CopyToClipboard", m_CopyToClipboard);
    num("TextConversion", m_TextConversion);
    num("CODER", m_Coder);
    num("REC_VA", m_RecVa);
    num("REC_INFO1", m_RecInfo1);
    num("REC_BEGLEITZ", m_RecBegleitz);
    num("REC_ENDE", m_RecEnde);
    num("REC_INDEX", m_RecIndex);
    num("REC_CRYPT", m_RecCrypt);
    if (!pwd(QStringLiteral("PWD_DEFAULT%i"), m_PwdDefault)) return false;
    for (auto it = m_AuthorPasswords.cbegin(); it != m_AuthorPasswords.cend(); ++it) {
        // The author comes from dictation headers: a name that cannot be a key is not stored.
        const QString format = kAuthorPrefix + it.key() + QLatin1String("_%i");
        if (it.key().isEmpty() || !IniFile::validKey(KeyForVersion(format, 1))) continue;
        if (!pwd(format, it.value())) return false;
    }
    // Author passwords that could not be decrypted are kept under their full key. The author is
    // cut out of it again, so "PWD_AUTHOR_AB_1" gives "AB", and the old text is written only if no
    // password for that author is in the map; otherwise the key would appear twice with different
    // values.
    for (auto it = m_UnreadPasswords.cbegin(); it != m_UnreadPasswords.cend(); ++it) {
        if (!it.key().startsWith(kAuthorPrefix)) continue;
        const QString author = it.key().mid(kAuthorPrefix.size()).chopped(2); // "_1"
        if (!m_AuthorPasswords.contains(author)) out.push_back({it.key(), it.value()});
    }
    num("REC_DSS_STD", m_RecDssStd);
    num("SPEECHRECOGNITION", m_SpeechRecognition);
    num("SPEECHRECOGNITION_PROMPT", m_SrPrompt);
    text("SPEECHRECOGNITION_RECEIVER", m_SrReceiver);
    num("SPEECHRECOGNITION_NO_INFOS", m_SrNoInfos);
    text("SPEECHRECOGNITION_SPEAKING_USER", m_SrSpeakingUser);
    text("SPEECHRECOGNITION_SPEAKING_WS", m_SrSpeakingWs);
    num("SPEECHRECOGNITION_SPEAKING_DYNCHK", m_SrSpeakingDynChk);
    text("SPEECHRECOGNITION_FOURVOICE_USER", m_SrFourVoiceUser);
    text("SPEECHRECOGNITION_FOURVOICE_WS", m_SrFourVoiceWs);
    num("FOURVOICEMANAGER", m_FourVoiceManager);
    text("SPEECHRECOGNITION_DRAGON_USER", m_SrDragonUser);
    num("SPEECHRECOGNITION_DRAGON_USERDIR", m_SrDragonUserDir);
    num("SPEECHRECOGNITION_CORRECTION", m_SrCorrection);
    text("EMAIL", m_Email);
    text("LOGIN", m_Login);
    text("RECIPIENT", m_Recipient);
    num("EMAIL_IN_CHECK_MIN", m_EmailInCheckMin);
    num("EMAIL_IN_PROMPT", m_EmailInPrompt);
    num("IMPORT_FROM_READ_EMAILS", MakeEMailImport());
    text("LAST_EMAIL_IMPORT", dateText(m_LastEmailImport));
    num("EMAIL_INTERFACE", MakeEMailInterface());
    num("EMAIL_AUTO_PROMPT", m_EmailAutoPrompt);
    num("EMAIL_AUTO_LANOREMAIL", m_EmailAutoLanOrEmail);
    num("EMAIL_AUTO_TOINDEX", m_EmailAutoToIndex);
    num("INBOX_BEEP", m_InboxBeep);
    num("INBOX_GO", m_InboxGo);
    num("INBOX_SHOW_DLG", m_InboxShowDlg);
    num("INBOX_INTERVAL_SECONDS", m_InboxIntervalSeconds);
    num("DSSINFO_MONITORING", m_DssInfoMonitoring);
    num("DOC_RELEASE_MONITORING", m_DocReleaseMonitoring);
    num("INBOX_MONITORING_SECONDS", m_InboxMonitoringSeconds);
    // The count and the numbered pairs belong together: FinishRead looks no further than this
    // count and needs both a folder and a flags key. Numbers in the file start at 1, indexes in
    // the list at 0.
    num("SupervisedInboxes", m_SupervisedBoxes.size());
    for (int i = 0; i < m_SupervisedBoxes.size(); ++i) {
        out.push_back({QStringLiteral("AdditionalInbox%1").arg(i + 1), m_SupervisedBoxes[i].GetPathRaw()});
        out.push_back({QStringLiteral("SupervisionInbox%1").arg(i + 1), QString::number(MakeAddInBox(i))});
    }
    for (int i = 0; i < 3; ++i)
        out.push_back({QStringLiteral("ButtonAction%1").arg(i), QString::number(m_ButtonAction[i])});
    num("Absence", m_Absence);
    text("AbsenceIdent", m_AbsenceIdent);
    text("AbsenceMessage", m_AbsenceMessage);
    text("AbsenceUntil", dateText(m_AbsenceUntil));
    num("CompactFlags", m_CompactFlags);
    text("POP3_EMAIL_ADDRESS", m_Pop3EmailAddress);
    text("POP3_NAME", m_Pop3Name);
    text("POP3_USER", m_Pop3User);
    num("POP3_LEAVE_COPY", m_Pop3LeaveCopy);
    text("SMTP_USER", m_SmtpUser);
    text("LDAP_USER", m_LdapUser);
    text("FW_UPDATE_DIR", m_FwUpdateDir);
    num("FW_UPDATE_FLAGS", MakeFwUpdate());
    num("ClickTimeMS", m_ClickTimeMs);
    for (int i = 0; i < 6; ++i)
        out.push_back({QStringLiteral("CryptAction%1").arg(i), QString::number(m_CryptAction[i])});
    num("EncryptionVersion", m_EncryptionVersion);
    text("CURRENT_REC_DEV", m_CurrentRecDev);
    num("MAINFRM_VIEWMODE", MakeMainFrameViewModes());
    num("PLAYBACKCHANNELS", m_PlaybackChannels);
    num("FilterFlags", MakeFilter());
    // The same five names in the same order stand in buildKeyTable. The position is the index into
    // m_FilterText and m_FilterIdx, so both tables have to change together.
    static const char* const filterText[5]
        = {"FilterWorkBox", "FilterInBox", "FilterOutBox", "FilterArchive", "FilterKorvo"};
    for (int i = 0; i < 5; ++i) {
        text(filterText[i], m_FilterText[i]);
        out.push_back({QLatin1String(filterText[i]) + QLatin1String("Idx"), QString::number(m_FilterIdx[i])});
    }
    return true;
}

// Write hands this to the baseline as its test for a key, which it expects in lower case. Keys
// that are not recognised here answer false, so entries this class knows nothing about are not
// offered for removal.
bool CGUserData::removableKey(const QString& k) const
{
    // Mail and directory passwords now live in the account's private file (users/PrivatePasswords).
    static const QSet<QString> oldPasswordKeys {QStringLiteral("pwd"), QStringLiteral("pwd0"),
        QStringLiteral("pwd_default0"), QStringLiteral("pop3_pwd0"), QStringLiteral("smtp_pwd0"),
        QStringLiteral("ldap_pwd0"), QStringLiteral("pwd1"), QStringLiteral("pop3_pwd1"), QStringLiteral("smtp_pwd1"),
        QStringLiteral("ldap_pwd1")};
    // Keys without the final 1 may go at any time. Those with it may go only if the section is
    // this account's own: in another user's record "pop3_pwd0" is removable while "pop3_pwd1"
    // stays.
    if (oldPasswordKeys.contains(k)) return !k.endsWith(u'1') || users::PrivatePasswords::IsOwn(m_Section);
    // An author whose password left the map, and version-0 author keys.
    if (k.startsWith(QLatin1String("pwd_author_"))) return true;
    for (const QLatin1String prefix : {QLatin1String("additionalinbox"), QLatin1String("supervisioninbox")}) {
        if (!k.startsWith(prefix)) continue;
        bool ok = false;
        const int n = k.mid(prefix.size()).toInt(&ok);
        // Only numbers past the end of the list are left over: with two boxes "additionalinbox3"
        // may go and "additionalinbox2" may not. A key whose rest is not a number is kept.
        return ok && n > m_SupervisedBoxes.size();
    }
    return false;
}

int CGUserData::Write(const QString& ini) const
{
    return Write(ini, false);
}

// The mail and directory passwords as the private file keeps them; false when one cannot be stored.
bool CGUserData::PrivatePasswordTexts(QMap<QString, QString>& out) const
{
    // Paired with PrivatePasswords::Keys() by position alone, so both must have the same order,
    // and Keys() must not grow beyond these four fields. TakePrivatePasswords has the same table
    // and the same condition.
    const QString* fields[] = {&m_Password, &m_Pop3Password, &m_SmtpPassword, &m_LdapPassword};
    const QStringList& keys = users::PrivatePasswords::Keys();
    for (int i = 0; i < keys.size(); ++i) {
        QString stored;
        // As in Entries, an empty field with an unread stored text passes that text on unchanged
        // instead of an encrypted empty password.
        if (fields[i]->isEmpty() && m_UnreadPasswords.contains(keys[i]))
            stored = m_UnreadPasswords.value(keys[i]);
        else if (!EncryptPassword(*fields[i], stored, 1))
            return false;
        out.insert(keys[i], stored);
    }
    return true;
}

void CGUserData::TakePrivatePasswords()
{
    // Meant to run on a record that already has its section name, since the private file is read
    // by it. A password found there replaces what the record held; a key that is absent leaves the
    // field as it is.
    QString* fields[] = {&m_Password, &m_Pop3Password, &m_SmtpPassword, &m_LdapPassword};
    const QStringList& keys = users::PrivatePasswords::Keys();
    const QMap<QString, QString> stored = users::PrivatePasswords::Read(m_Section);
    for (int i = 0; i < keys.size(); ++i) {
        if (!stored.contains(keys[i])) continue;
        QString plain;
        if (DecryptPassword(stored.value(keys[i]), plain, 1)) {
            *fields[i] = plain;
            m_UnreadPasswords.remove(keys[i]);
        } else if (fields[i]->isEmpty()) {
            // Kept only if the record has no password of its own. The field stays empty, and
            // PrivatePasswordTexts later writes this text back instead of losing it.
            m_UnreadPasswords.insert(keys[i], stored.value(keys[i]));
        }
    }
}

// The passwords go to the account's private file before the shared file loses them. Those of another
// user's record are kept there too, for this account, and stay in the shared file until that user's own
// next write moves them: only she can have them where she alone reads them.
bool CGUserData::WritePrivatePasswords() const
{
    QMap<QString, QString> stored;
    QString error;
    if (!PrivatePasswordTexts(stored)) return false;
    // A failure is logged and reported to the caller, which then leaves the shared file alone.
    // Otherwise the shared file could drop a password that was stored nowhere else.
    if (users::PrivatePasswords::Write(m_Section, stored, &error)) return true;
    qWarning("%s", qPrintable(error));
    return false;
}

// Saves the record's section and returns 1 only after the file was committed. The order matters:
// the entries are built and the private passwords stored before the transaction opens, so a
// failure in either ends the call before the definition file is opened for writing. The private
// file is not rolled back if a later step fails; it then simply holds the current passwords early.
int CGUserData::Write(const QString& ini, bool reorder) const
{
    if (m_Section.isEmpty() || ini.isEmpty()) return 0;
    SectionEntries desired;
    if (!Entries(desired) || !WritePrivatePasswords()) return 0;
    IniFile::Transaction t(users::definitionFile(ini));
    if (!t.isActive()) return 0;
    if (reorder && t->hasSection(m_Section)) {
        // The lines are fetched before the removal, because afterwards there is nothing left to
        // fetch. Writing the section's own lines back, and not the record's entries, leaves the
        // comparison with the baseline to the step below.
        const QStringList lines = t->sectionLines(m_Section);
        if (!t->removeSection(m_Section) || !t->writeSection(m_Section, lines)) return 0;
    }
    // Collects the baseline that will hold after this write. It replaces the current one only once
    // the file is committed; taken over earlier, a failed write would make the next attempt
    // believe that its changes were already in the file.
    users::SectionBaseline::Pending next;
    // Called for its effect: it builds the baseline from the remembered text if that has not
    // happened yet. The checks below use m_Baseline directly and would otherwise see an empty one.
    Baseline();
    // Read from the file and gone from it: another workstation removed or renamed the user.
    if (!m_Baseline.fileKeys().isEmpty() && m_BaselineFile == ini && !t->hasSection(m_Section)) return 0;
    if (!m_Baseline.apply(
            t.file(), m_Section, desired, [this](const QString& k) { return removableKey(k); }, &next))
        return 0;
    if (!t.commit()) return 0;
    m_Baseline.commit(std::move(next));
    // Remembers which file the baseline describes. The test for a vanished section applies only to
    // that path, so the same record can still be written as a new section into a different file.
    m_BaselineFile = ini;
    return 1;
}

bool CGUserData::AppendSection(QByteArray& out) const
{
    // Writes the whole section without consulting the baseline, for callers that build a file from
    // scratch. Entries and private passwords are dealt with before out is touched, so on failure
    // the text collected so far is unchanged.
    if (m_Section.isEmpty()) return false;
    SectionEntries entries;
    if (!Entries(entries) || !WritePrivatePasswords()) return false;
    // A blank line sets the section off from the one before; the first section in an empty buffer
    // gets none.
    if (!out.isEmpty()) out += "\r\n";
    out += '[' + m_Section.toUtf8() + "]\r\n";
    for (const auto& e : entries) out += e.key.toUtf8() + '=' + e.value.toUtf8() + "\r\n";
    return true;
}

int CGUserData::Write(QFileDevice& file) const
{
    // The text goes to the file's current position, so the caller must have placed it at the end.
    // Starting the buffer with a line break makes AppendSection add its own, which gives two; the
    // removal below leaves one, so a file ending in a complete line gets exactly one blank line
    // before the new section.
    QByteArray text;
    if (file.size() > 0) text = "\r\n"; // a blank line between sections
    const qsizetype lead = text.size();
    if (!AppendSection(text)) return 0;
    if (lead && text.startsWith("\r\n\r\n")) text.remove(0, 2);
    return file.write(text) == text.size() ? 1 : 0;
}

// ---- reading ----

namespace {

using Handler = std::function<void(CGUserData&, QStringView, CGUserData::ReadState&)>;

// Maps each fixed key, in lower case, to a function that stores its value in a record. The helpers
// below differ in what they do with bad input: some store it as it comes, some fall back to the
// value in def. The handlers keep a reference to def, which is valid for the whole run because def
// is static.
QHash<QByteArray, Handler> buildKeyTable()
{
    QHash<QByteArray, Handler> t;
    const CGUserData& d = CGUserData::def;
    auto add = [&](const char* key, Handler h) { t.insert(QByteArray(key).toLower(), std::move(h)); };
    auto textKey = [&](const char* key, QString CGUserData::*f) {
        add(key, [f](CGUserData& r, QStringView v, auto&) { r.*f = v.toString(); });
    };
    auto folderKey = [&](const char* key, QString CGUserData::*f) {
        add(key, [f](CGUserData& r, QStringView v, auto&) { r.*f = withoutTrailingSlash(v.toString()); });
    };
    auto textOrDefault = [&](const char* key, QString CGUserData::*f) {
        add(key, [f, &d](CGUserData& r, QStringView v, auto&) { r.*f = v.isEmpty() ? d.*f : v.toString(); });
    };
    auto intKey = [&](const char* key, int CGUserData::*f) {
        add(key, [f](CGUserData& r, QStringView v, auto&) { r.*f = leadingInt(v); });
    };
    auto boolKey = [&](const char* key, int CGUserData::*f) {
        add(key, [f](CGUserData& r, QStringView v, auto&) { r.*f = leadingInt(v) != 0 ? 1 : 0; });
    };
    // A number outside the range is replaced by the default, not moved to the nearest limit:
    // VOLUME=150 gives the default volume, not 100. An empty value counts as 0, which is accepted
    // for VOLUME but falls back to the default for FREWIND, whose range starts at 1.
    auto rangeKey = [&](const char* key, int CGUserData::*f, int lo, int hi) {
        add(key, [f, lo, hi, &d](CGUserData& r, QStringView v, auto&) {
            const int n = leadingInt(v);
            r.*f = n >= lo && n <= hi ? n : d.*f;
        });
    };
    // A text that is not a number and a negative number both give the default; 0 is accepted.
    auto dateKey = [&](const char* key, double CGUserData::*f) {
        add(key, [f, &d](CGUserData& r, QStringView v, auto&) {
            const auto x = leadingDouble(v);
            r.*f = x && *x >= 0.0 ? *x : d.*f;
        });
    };
    // If decryption fails, the field is emptied and the stored text kept under the key's name,
    // where the writing side finds it. A later readable value for the same key removes that entry
    // again. An empty value counts as read: it means there is no password.
    auto pwdKey = [&](const char* key, QString CGUserData::*f) {
        add(key, [f, name = QString::fromLatin1(key)](CGUserData& r, QStringView v, auto&) {
            QString plain;
            const bool read = v.isEmpty() || CGData::DecryptPassword(v.toString(), plain, 1);
            if (!read) plain.clear();
            r.*f = plain;
            if (read)
                r.m_UnreadPasswords.remove(name);
            else
                r.m_UnreadPasswords.insert(name, v.toString());
        });
    };

    // TELEFON is matched exactly by the reader; it is not in this table.
    for (auto [key, field] : std::initializer_list<std::pair<const char*, QString CGUserData::*>> {
             {"NAME", &CGUserData::m_Name}, {"IDENT", &CGUserData::m_Ident}, {"USERID", &CGUserData::m_UserId},
             {"COMPANY", &CGUserData::m_Company}, {"DEPARTMENT", &CGUserData::m_Department},
             {"POP3_SERVER", &CGUserData::m_Pop3Server}, {"SMTP_SERVER", &CGUserData::m_SmtpServer},
             {"LDAP_SERVER", &CGUserData::m_LdapServer}, {"DefaultWriteProg", &CGUserData::m_DefaultWriteProg},
             {"HigherExt", &CGUserData::m_HigherExt}, {"TextTemplate", &CGUserData::m_TextTemplate},
             {"CreatePath", &CGUserData::m_CreatePath}, {"SPEECHRECOGNITION_RECEIVER", &CGUserData::m_SrReceiver},
             {"SPEECHRECOGNITION_SPEAKING_USER", &CGUserData::m_SrSpeakingUser},
             {"SPEECHRECOGNITION_SPEAKING_WS", &CGUserData::m_SrSpeakingWs},
             {"SPEECHRECOGNITION_FOURVOICE_USER", &CGUserData::m_SrFourVoiceUser},
             {"SPEECHRECOGNITION_FOURVOICE_WS", &CGUserData::m_SrFourVoiceWs},
             {"SPEECHRECOGNITION_DRAGON_USER", &CGUserData::m_SrDragonUser}, {"EMAIL", &CGUserData::m_Email},
             {"LOGIN", &CGUserData::m_Login}, {"RECIPIENT", &CGUserData::m_Recipient},
             {"AbsenceIdent", &CGUserData::m_AbsenceIdent}, {"AbsenceMessage", &CGUserData::m_AbsenceMessage},
             {"POP3_EMAIL_ADDRESS", &CGUserData::m_Pop3EmailAddress}, {"POP3_NAME", &CGUserData::m_Pop3Name},
             {"POP3_USER", &CGUserData::m_Pop3User}, {"SMTP_USER", &CGUserData::m_SmtpUser},
             {"LDAP_USER", &CGUserData::m_LdapUser}, {"FW_UPDATE_DIR", &CGUserData::m_FwUpdateDir},
             {"CURRENT_REC_DEV", &CGUserData::m_CurrentRecDev}})
        textKey(key, field);
    static const char* const filterText[5]
        = {"FilterWorkBox", "FilterInBox", "FilterOutBox", "FilterArchive", "FilterKorvo"};
    for (int i = 0; i < 5; ++i) {
        add(filterText[i], [i](CGUserData& r, QStringView v, auto&) { r.m_FilterText[i] = v.toString(); });
        // The combined name is a temporary that lives until add returns, which is long enough
        // because add makes its own copy of the key.
        add((QByteArray(filterText[i]) + "Idx").constData(),
            [i](CGUserData& r, QStringView v, auto&) { r.m_FilterIdx[i] = leadingInt(v); });
    }
    folderKey("MAIL_PATH", &CGUserData::m_MailPath);
    folderKey("DESKTOP", &CGUserData::m_Desktop);
    folderKey("OUTBOX_PATH", &CGUserData::m_OutboxPath);
    folderKey("ARCHIVE_PATH", &CGUserData::m_ArchivePath);
    textOrDefault("MAX_PRIO", &CGUserData::m_MaxPrio);
    textOrDefault("ACCESS_LEVEL", &CGUserData::m_AccessLevel);
    for (auto [key, field] :
        std::initializer_list<std::pair<const char*, int CGUserData::*>> {{"POP3_PORT", &CGUserData::m_Pop3Port},
            {"SMTP_PORT", &CGUserData::m_SmtpPort}, {"SMTP_IDENTIFY", &CGUserData::m_SmtpIdentify},
            {"LDAP_PORT", &CGUserData::m_LdapPort}, {"LDAP_IDENTIFY", &CGUserData::m_LdapIdentify},
            {"SAVE_LIST_CONFIG", &CGUserData::m_SaveListConfig}, {"PLAYER_BUTTONS", &CGUserData::m_PlayerButtons},
            {"PLAYER_SELFASTART", &CGUserData::m_PlayerSelfStart}, {"AUTO_DELETE", &CGUserData::m_AutoDelete},
            {"KEEP_FOLDER", &CGUserData::m_KeepFolder}, {"CopyToClipboard", &CGUserData::m_CopyToClipboard},
            {"REC_INFO1", &CGUserData::m_RecInfo1}, {"REC_BEGLEITZ", &CGUserData::m_RecBegleitz},
            {"REC_ENDE", &CGUserData::m_RecEnde}, {"SPEECHRECOGNITION_PROMPT", &CGUserData::m_SrPrompt},
            {"SPEECHRECOGNITION_NO_INFOS", &CGUserData::m_SrNoInfos},
            {"SPEECHRECOGNITION_SPEAKING_DYNCHK", &CGUserData::m_SrSpeakingDynChk},
            {"SPEECHRECOGNITION_CORRECTION", &CGUserData::m_SrCorrection},
            {"EMAIL_IN_PROMPT", &CGUserData::m_EmailInPrompt}, {"EMAIL_AUTO_PROMPT", &CGUserData::m_EmailAutoPrompt},
            {"EMAIL_AUTO_TOINDEX", &CGUserData::m_EmailAutoToIndex}, {"INBOX_BEEP", &CGUserData::m_InboxBeep},
            {"INBOX_GO", &CGUserData::m_InboxGo}, {"INBOX_SHOW_DLG", &CGUserData::m_InboxShowDlg},
            {"DOC_RELEASE_MONITORING", &CGUserData::m_DocReleaseMonitoring},
            {"DSSINFO_MONITORING", &CGUserData::m_DssInfoMonitoring}, {"Absence", &CGUserData::m_Absence},
            {"POP3_LEAVE_COPY", &CGUserData::m_Pop3LeaveCopy}, {"PLAYBACKCHANNELS", &CGUserData::m_PlaybackChannels}})
        intKey(key, field);
    // Read through the wrapping parser so that all 32 bits are usable; a limited range would lose
    // the upper flags.
    add("CompactFlags", [](CGUserData& r, QStringView v, auto&) { r.m_CompactFlags = quint32(leadingInt(v)); });
    for (int i = 0; i < 3; ++i)
        add(QByteArray("ButtonAction" + QByteArray::number(i)).constData(),
            [i](CGUserData& r, QStringView v, auto&) { r.m_ButtonAction[i] = leadingInt(v); });
    boolKey("InfoDictBeep", &CGUserData::m_InfoDictBeep);
    boolKey("AnnouncesDict", &CGUserData::m_AnnouncesDict);
    boolKey("REC_VA", &CGUserData::m_RecVa);
    for (auto [key, field, lo, hi] : std::initializer_list<std::tuple<const char*, int CGUserData::*, int, int>> {
             {"AUTHOR", &CGUserData::m_Author, -1, 1}, {"PlayerViewMode", &CGUserData::m_PlayerViewMode, 0, 1},
             {"WorkMode", &CGUserData::m_WorkMode, 0, 2}, {"VOLUME", &CGUserData::m_Volume, 0, 100},
             {"BACKSPACE", &CGUserData::m_Backspace, 0, 32000}, {"SPEED", &CGUserData::m_Speed, 0, 100},
             {"TONE", &CGUserData::m_Tone, -100, 100}, {"ListenOnWinding", &CGUserData::m_ListenOnWinding, 0, 100},
             {"FREWIND", &CGUserData::m_FRewind, 1, 30}, {"PlayInfoDict", &CGUserData::m_PlayInfoDict, 5, 120},
             {"DELETE_DELAY", &CGUserData::m_DeleteDelay, 1, 3650}, {"WriteProg", &CGUserData::m_WriteProg, 0, 3},
             {"TextConversion", &CGUserData::m_TextConversion, 0, 2}, {"REC_CRYPT", &CGUserData::m_RecCrypt, 0, 3},
             {"REC_DSS_STD", &CGUserData::m_RecDssStd, 1, 2},
             {"SPEECHRECOGNITION", &CGUserData::m_SpeechRecognition, 0, 3},
             {"FOURVOICEMANAGER", &CGUserData::m_FourVoiceManager, 0, 2},
             {"SPEECHRECOGNITION_DRAGON_USERDIR", &CGUserData::m_SrDragonUserDir, 0, 3},
             {"EMAIL_IN_CHECK_MIN", &CGUserData::m_EmailInCheckMin, 1, 2000},
             {"EMAIL_AUTO_LANOREMAIL", &CGUserData::m_EmailAutoLanOrEmail, 0, 2},
             {"INBOX_INTERVAL_SECONDS", &CGUserData::m_InboxIntervalSeconds, 5, 900},
             {"INBOX_MONITORING_SECONDS", &CGUserData::m_InboxMonitoringSeconds, 5, 3600},
             {"ClickTimeMS", &CGUserData::m_ClickTimeMs, 500, 2000}})
        rangeKey(key, field, lo, hi);
    // The accepted numbers are not contiguous, so rangeKey does not fit: 2 to 5 fall back to the
    // default just like anything above 7.
    add("CODER", [&d](CGUserData& r, QStringView v, auto&) {
        const int n = leadingInt(v);
        r.m_Coder = (n == 0 || n == 1 || n == 6 || n == 7) ? n : d.m_Coder;
    });
    for (int i = 0; i < 6; ++i)
        add(QByteArray("CryptAction" + QByteArray::number(i)).constData(),
            [i, &d](CGUserData& r, QStringView v, auto&) {
                const int n = leadingInt(v);
                r.m_CryptAction[i] = n >= 0 && n <= 3 ? n : d.m_CryptAction[i];
            });
    // The number is cut to 16 bits before the test, so 65537 counts as 1.
    add("EncryptionVersion", [&d](CGUserData& r, QStringView v, auto&) {
        const quint16 n = quint16(leadingInt(v));
        r.m_EncryptionVersion = n >= 1 && n <= 2 ? n : d.m_EncryptionVersion;
    });
    // Stricter than the other numbers: the whole value must be an unsigned number, so "12x" gives
    // the default where leadingInt would give 12. A 0 is replaced by the default too.
    add("REC_INDEX", [&d](CGUserData& r, QStringView v, auto&) {
        bool ok = false;
        const uint n = v.toString().toUInt(&ok);
        r.m_RecIndex = ok && n != 0 ? quint32(n) : d.m_RecIndex;
    });
    dateKey("LAST_EMAIL_IMPORT", &CGUserData::m_LastEmailImport);
    dateKey("AbsenceUntil", &CGUserData::m_AbsenceUntil);
    add("CLOSE_DICT_FLAGS", [](CGUserData& r, QStringView v, auto&) {
        unpackMapped(r.m_CloseDictFlags, quint32(leadingInt(v)), kCloseDictBits);
    });
    add("MAINFRM_VIEWMODE", [](CGUserData& r, QStringView v, auto&) {
        unpackMapped(r.m_MainFrameViewMode, quint32(leadingInt(v)), kViewModeBits);
    });
    add("PLAYER_MINIMIZE",
        [](CGUserData& r, QStringView v, auto&) { unpackInOrder(r.m_PlayerMinimize, leadingInt(v)); });
    add("CreateTextFile",
        [](CGUserData& r, QStringView v, auto&) { unpackInOrder(r.m_CreateTextFile, leadingInt(v)); });
    add("IMPORT_FROM_READ_EMAILS",
        [](CGUserData& r, QStringView v, auto&) { unpackInOrder(r.m_ImportFromReadEmails, leadingInt(v)); });
    add("FW_UPDATE_FLAGS",
        [](CGUserData& r, QStringView v, auto&) { unpackInOrder(r.m_FwUpdateFlags, leadingInt(v)); });
    add("FilterFlags", [](CGUserData& r, QStringView v, auto&) { unpackInOrder(r.m_FilterFlags, leadingInt(v)); });
    // Bit 16 is the admin server switch, the low 16 bits are the interface: 65537 means switch on
    // and interface 1. An interface above 1 falls back to the default, while the switch is still
    // taken from the file.
    add("EMAIL_INTERFACE", [&d](CGUserData& r, QStringView v, auto&) {
        const quint32 w = quint32(leadingInt(v));
        r.m_UseAdminServer = (w >> 16) & 1u;
        const int iface = int(w & 0xFFFFu);
        r.m_EmailInterface = iface <= 1 ? iface : d.m_EmailInterface;
    });
    // Undoes the packing in Entries: 1966087 gives 7 in the low half and 30 in the high half. The
    // unsigned type matters for the shift, which would carry the sign along on a negative int.
    add("DELETE_FOLDERS", [](CGUserData& r, QStringView v, auto&) {
        const quint32 w = quint32(leadingInt(v));
        r.m_DeleteFolders[0] = w & 0xFFFFu;
        r.m_DeleteFolders[1] = w >> 16;
    });
    add("DELETE_ARCHIVE",
        [](CGUserData& r, QStringView v, auto&) { r.m_DeleteFolders[2] = quint32(leadingInt(v)) & 0xFFFFu; });
    pwdKey("PWD_DEFAULT1", &CGUserData::m_PwdDefault);
    pwdKey("SMTP_PWD1", &CGUserData::m_SmtpPassword);
    pwdKey("LDAP_PWD1", &CGUserData::m_LdapPassword);
    pwdKey("POP3_PWD1", &CGUserData::m_Pop3Password);
    pwdKey("PWD1", &CGUserData::m_Password);
    // Fills the password only if none is set yet, so a readable PWD1 wins in either order: read
    // first, it blocks this handler; read later, it overwrites the result. An unreadable text is
    // kept under PWD1, unless one from that key is already there, because that is the name used
    // for writing.
    add("PWD", [](CGUserData& r, QStringView v, auto&) {
        QString plain;
        if (v.isEmpty() || !r.m_Password.isEmpty()) return;
        if (CGData::DecryptPassword(v.toString(), plain, 1))
            r.m_Password = plain;
        else if (!r.m_UnreadPasswords.contains(QStringLiteral("PWD1")))
            r.m_UnreadPasswords.insert(QStringLiteral("PWD1"), v.toString());
    });
    // Only noted here, since the numbered inbox lines may come before or after the count.
    // FinishRead uses it once the section is complete.
    add("SupervisedInboxes",
        [](CGUserData& r, QStringView v, CGUserData::ReadState& s) { s.supervisedCount = leadingInt(v); });
    return t;
}

} // namespace

namespace {

// The key table as an open-addressing table on FNV-1a of the folded key: one pass over the key's
// characters folds and hashes it, with no allocation per line.
class KeyTable
{
public:
    // Places each key at the slot given by the low nine bits of its hash, or at the next free one,
    // wrapping from 511 to 0. The keys come out of a QHash and are therefore unique, so no test
    // for duplicates is needed.
    KeyTable()
    {
        const QHash<QByteArray, Handler> handlers = buildKeyTable();
        for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
            size_t i = hash(it.key().constData(), size_t(it.key().size())) & kMask;
            while (m_slots[i].handler) i = (i + 1) & kMask;
            m_slots[i] = {it.key(), hash(it.key().constData(), size_t(it.key().size())), it.value()};
        }
    }
    static quint32 hash(const char* p, size_t n)
    {
        // ReadKey computes the same hash inline while folding the key, with the same start value
        // and multiplier. A change to one without the other makes every lookup fail.
        quint32 h = 2166136261u;
        for (size_t i = 0; i < n; ++i) h = (h ^ quint8(p[i])) * 16777619u;
        return h;
    }
    const Handler* find(const char* folded, size_t n, quint32 h) const
    {
        // Follows the same path as the constructor. The search ends at the first empty slot, so
        // the table must never be completely full, or an unknown key would loop forever. The hash
        // is compared first to spare most byte comparisons.
        for (size_t i = h & kMask;; i = (i + 1) & kMask) {
            const Slot& s = m_slots[i];
            if (!s.handler) return nullptr;
            if (s.hash == h && size_t(s.key.size()) == n && std::memcmp(s.key.constData(), folded, n) == 0)
                return &s.handler;
        }
    }

private:
    // One less than a power of two, so that masking replaces a division. Going to a larger table
    // means taking 1023 next; the number of keys has to stay below the number of slots.
    static constexpr size_t kMask = 511;
    struct Slot
    {
        QByteArray key;
        quint32 hash = 0;
        Handler handler;
    };
    std::array<Slot, kMask + 1> m_slots;
};

} // namespace

// Takes one line, already split and trimmed, and returns false if the key is not one of its own.
// The same state must be passed for all lines of a section and then given to FinishRead, otherwise
// the supervised inboxes never reach the record.
bool CGUserData::ReadKey(QStringView key, QStringView value, ReadState& state)
{
    // Built on the first call and shared by all records afterwards; the language guarantees that
    // threads arriving together wait for a single construction.
    static const KeyTable table;
    // Keys are ASCII: fold and hash them in one pass into a buffer of their own, no allocation per line.
    char folded[64];
    const size_t n = size_t(key.size());
    // Keys of 64 characters or more do not fit the buffer and are reported as unknown, as are keys
    // with a character outside ASCII just below.
    if (n >= sizeof folded) return false;
    quint32 h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = key[qsizetype(i)].unicode();
        if (c >= 0x80) return false;
        folded[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        h = (h ^ quint8(folded[i])) * 16777619u;
    }
    if (const Handler* handler = table.find(folded, n, h)) {
        (*handler)(*this, value, state);
        return true;
    }
    const QByteArrayView name(folded, qsizetype(n));
    if (name == "telefon") {
        // Only in upper case.
        if (key != u"TELEFON") return false;
        m_Telefon = value.toString();
        return true;
    }
    if (name.startsWith("pwd_author_")) {
        if (!key.startsWith(kAuthorPrefix)) return false; // the prefix in upper case only
        const QStringView rest = key.mid(kAuthorPrefix.size());
        // The last underscore separates the version, since the author's name may contain some
        // itself: "A_B_1" gives the author "A_B". Without an underscore the whole rest is the name
        // and the value is treated as encrypted.
        const qsizetype us = rest.lastIndexOf(u'_');
        const QString ident = (us < 0 ? rest : rest.left(us)).toString();
        // A version-0 key holds the plain text; the version-1 key wins over it.
        const bool plainKey = us >= 0 && rest.mid(us + 1) == u"0";
        QString plain;
        if (value.isEmpty()) return true;
        if (plainKey) {
            // Makes the order of the two lines irrelevant: an encrypted password already read
            // blocks the plain one, and one that comes later overwrites it in the map. An
            // encrypted value that could not be read does not block, so the plain one is still
            // used.
            if (state.authorsFromV1.contains(ident)) return true;
            plain = value.toString();
        } else {
            if (!DecryptPassword(value.toString(), plain, 1)) {
                // Stored under the key that Entries writes, prefix and "_1" included, whatever the
                // line's own ending was. Entries depends on this form when it cuts the author out
                // again.
                m_UnreadPasswords.insert(kAuthorPrefix + ident + QLatin1String("_1"), value.toString());
                return true;
            }
            state.authorsFromV1.insert(ident);
        }
        if (!plain.isEmpty()) m_AuthorPasswords.insert(ident, plain);
        return true;
    }
    for (const auto& [prefix, folder] :
        {std::pair {QByteArrayView("additionalinbox"), true}, std::pair {QByteArrayView("supervisioninbox"), false}}) {
        if (!name.startsWith(prefix)) continue;
        bool ok = false;
        const int number = QByteArray(name.sliced(prefix.size()).data(), name.size() - prefix.size()).toInt(&ok);
        // Numbering starts at 1. A key with no number, with 0 or with other text after the prefix
        // is not an inbox line and is reported as unknown.
        if (!ok || number < 1) return false;
        // Folder and flags arrive on separate lines in any order, so both are collected by number;
        // a repeated number keeps the last line's value.
        if (folder)
            state.inboxFolders.insert(number, value.toString());
        else
            state.inboxFlags.insert(number, leadingInt(value) & 0xFF);
        return true;
    }
    return false;
}

QStringView CGUserData::TrimLine(QStringView s)
{
    // White space as the C library's isspace sees it.
    auto space = [](QChar c) {
        const char16_t u = c.unicode();
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    // The result is a view into the caller's text, not a copy, and lives only as long as that
    // text. A line of nothing but white space gives an empty view.
    qsizetype a = 0, b = s.size();
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.mid(a, b - a);
}

void CGUserData::FinishRead(ReadState& state)
{
    const int maxFolder = state.inboxFolders.isEmpty() ? 0 : state.inboxFolders.lastKey();
    const int maxFlag = state.inboxFlags.isEmpty() ? 0 : state.inboxFlags.lastKey();
    // Goes up to the smallest of the count, the highest folder number and the highest flags
    // number. With a count of 3, folders 1 and 3 and flags 1 to 3, two boxes result; the next
    // write numbers them 1 and 2. Bounding by the highest numbers also keeps a huge count in the
    // file from running a long loop.
    for (int n = 1; n <= state.supervisedCount && n <= maxFolder && n <= maxFlag; ++n) {
        const QString folder = state.inboxFolders.value(n);
        if (folder.isEmpty()) continue;
        const int flags = state.inboxFlags.value(n, 0);
        // Bits 0 and 1 of the flags become the two switches of the box. A folder without a flags
        // line of its own gets 0 for both.
        m_SupervisedBoxes.append(CSupervisedBox(withoutTrailingSlash(folder), flags & 1, flags & 2));
    }
    state.inboxFolders.clear();
    state.inboxFlags.clear();
    state.authorsFromV1.clear();
}

// ---- the baseline of a record as read ----

void CGUserData::SetReadSource(const QString& text, qsizetype from, qsizetype to, bool first)
{
    // Only remembers where the section stands in the text; parsing waits until Baseline is called,
    // so records that are never written cost nothing more. QString shares its data, so the records
    // of one file do not each hold a copy.
    m_ReadText = text;
    m_ReadFrom = from;
    m_ReadTo = to;
    m_ReadFirst = first;
    m_Baseline.clear();
}

users::SectionBaseline& CGUserData::Baseline() const
{
    // m_ReadTo doubles as the marker: negative means there is no text waiting and the baseline is
    // current.
    if (m_ReadTo < 0) return m_Baseline;
    // Read the section's lines again into a fresh record: what this record was when it was read.
    const QString empty;
    // The fresh record must start from the same values as the one the reader filled. If it did
    // not, keys missing from the file would look as if they had been changed since reading.
    CGUserData original(m_ReadFirst ? nullptr : &empty);
    original.m_Section = m_Section;
    ReadState state;
    QSet<QString> keys;
    const QStringView text = QStringView(m_ReadText).mid(m_ReadFrom, m_ReadTo - m_ReadFrom);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        const QStringView line = TrimLine(text.mid(pos, end - pos));
        pos = end + 1;
        // Skips comments and section headers; a line without an equals sign is ignored below. The
        // split is at the first equals sign, so a value may contain more of them.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'[')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        const QStringView key = TrimLine(line.left(eq));
        original.ReadKey(key, TrimLine(line.mid(eq + 1)), state);
        // Every key is noted, including those ReadKey does not know, in the lower case that
        // removableKey compares with.
        keys.insert(key.toString().toLower());
    }
    original.FinishRead(state);
    // The values come from Entries and not from the raw lines, so both sides of the later
    // comparison have been through the same conversion. A VOLUME=150 read as the default is the
    // default on both sides and does not count as a change.
    users::SectionEntries entries;
    if (!original.Entries(entries)) entries.clear();
    m_Baseline.set(keys, entries);
    // Drops this record's hold on the file's text and marks the baseline as built. This happens in
    // a const method, so two threads must not write or query the same record at once without a
    // lock.
    m_ReadText.clear();
    m_ReadTo = -1;
    return m_Baseline;
}
