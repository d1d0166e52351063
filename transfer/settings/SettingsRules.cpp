/*
 * Holds the decisions behind the settings pages, working on plain values without touching a
 * widget. For the source, copy and mail pages, one function turns the current choices into a map
 * of control ids to enabled flags, and another writes the page's values into CVessikonData,
 * adjusting some of them on the way. ReadSource is the counterpart of CommitSource, and
 * TakeOverToAll spreads one set of values over the other entries. The remaining functions check
 * and propose folder names for the sheet's tree and list the converter plug-ins by probing them.
 */
#include "transfer/settings/SettingsRules.h"

#include "dictfile/DictationShell.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsControls.h"

#include <QDir>

using namespace SettingsControls;

namespace SettingsRules {

namespace {
void set(EnableMap& map, std::initializer_list<int> ids, bool on)
{
    for (int id : ids) map[id] = on;
}
} // namespace

EnableMap SourceEnable(const SourceState& s)
{
    EnableMap map;
    // Mail is in play when the files do not go to a folder, or when the rest is mailed after the
    // move. With source, toFolder and fallback all set, the folder controls and the address field
    // are enabled together.
    const bool mail = !s.toFolder || s.fallback;
    set(map, {IDC_CHOOSE_SOURCE}, false);
    set(map, {IDC_SOURCE}, s.source);
    set(map,
        {IDC_CHOOSE_DEST, IDC_CHOOSE_OTHER_DEST, IDC_OTHER_WAV, IDC_OTHER_MP3, IDC_DEST, IDC_XML_EXPORT,
            IDC_EXPORT_WAVE, IDC_RESET_DEST, IDC_MAIL_REST},
        s.source && s.toFolder);
    set(map, {IDC_AUTHOR_INBOX, IDC_TYPIST_INBOX}, s.source && s.defaultDest && s.toFolder);
    set(map, {IDC_CONVERTER, IDC_DICT_ONLY}, s.source && s.toWave && s.toFolder);
    set(map, {IDC_MAIL_ADDRESS, IDC_MAIL_DSS, IDC_MAIL_WAV, IDC_MAIL_MP3}, mail);
    set(map, {IDC_MAIL_TO_HEADER_RECIPIENT}, mail && s.mailDss);
    return map;
}

SourceValues ReadSource(const CVessikonData& data, int index)
{
    SourceValues v;
    v.copyMode = data.GetCopyMode(index);
    v.defDest = data.GetDefDest(index);
    v.srcActive = data.GetSrcActive(index);
    v.exportToWave = data.GetExportToWave(index);
    v.dictOnly = data.GetDictOnly(index);
    v.xmlExport = data.GetXmlExport(index);
    v.converter = data.GetWaveConverter(index);
    v.moveMode = data.GetMoveMode(index);
    v.emailFallback = data.GetEmailFallback(index);
    v.emailAddress = data.GetEmailAddress(index);
    // This array is read directly and not through a getter, so the range is checked here; an index
    // outside it gives 0.
    v.emailRecDssHeader = index >= 0 && index < CVessikonData::kEntries ? data.m_bEmailRecDssHeader[index] : 0;
    v.otherFilesWav = data.GetOtherFilesWav(index);
    v.otherFilesMp3 = data.GetOtherFilesMp3(index);
    v.emailFilesWav = data.GetEmailFilesWav(index);
    v.emailFilesMp3 = data.GetEmailFilesMp3(index);
    v.emailFilesDss = data.GetEmailFilesDss(index);
    v.otherFilesDestPath = data.GetOtherFilesDestPath(index);
    return v;
}

void CommitSource(CVessikonData& data, int index, SourceValues v)
{
    // The header flag below is written straight into an array, so a bad index has to be turned
    // away first; nothing is stored for it.
    if (index < 0 || index >= CVessikonData::kEntries) return;
    data.SetCopyMode(index, v.copyMode);
    data.SetDefDest(index, v.defDest);
    data.SetSrcActive(index, v.srcActive ? 1 : 0);
    data.m_bEmailRecDssHeader[index] = v.emailRecDssHeader;
    // v is a copy, so clearing the flags does not reach the caller. It has to happen before the
    // two setters below store them.
    if (v.converter.isEmpty()) v.exportToWave = v.dictOnly = 0;
    data.SetExportToWave(index, v.exportToWave);
    data.SetDictOnly(index, v.dictOnly);
    data.SetWaveConverter(index, v.converter);
    data.SetXmlExport(index, v.xmlExport);
    data.SetOtherFilesWav(index, v.otherFilesWav);
    data.SetOtherFilesMp3(index, v.otherFilesMp3);
    data.SetEmailFilesWav(index, v.emailFilesWav);
    data.SetEmailFilesMp3(index, v.emailFilesMp3);
    data.SetEmailFilesDss(index, v.emailFilesDss);
    data.SetOtherFilesDestPath(index, v.otherFilesDestPath);
    // SetMoveMode and SetEmailFallback take the value first and the index second, unlike the
    // setters above; swapped arguments would still compile.
    data.SetMoveMode(v.moveMode ? 1 : 0, index);
    data.SetEmailFallback(v.emailFallback ? 1 : 0, index);
    // Mode 1 mails the files and mode 0 with the fallback mails the rest. In mode 0 without the
    // fallback, an address still standing in the field is stored as empty.
    const bool mails = v.moveMode == 1 || (v.moveMode == 0 && v.emailFallback);
    data.SetEmailAddress(index, mails ? v.emailAddress : QString());
}

void TakeOverToAll(CVessikonData& data, const SourceValues& v)
{
    // The destination is not part of SourceValues, so entry 0 must already hold the new one when
    // this is called.
    const QString dest = data.GetDestPath(0);
    for (int i = 1; i < data.GetDirCount(); ++i) {
        data.SetDestPath(i, dest);
        // Only the exact value 1 counts as set in these comparisons; a 2 would be stored as 0.
        data.SetCopyMode(i, v.copyMode == 1 ? 1 : 0);
        data.SetDefDest(i, v.defDest == 1 ? 1 : 0);
        data.SetMoveMode(v.moveMode == 1 ? 1 : 0, i);
        data.SetSrcActive(i, v.srcActive == 1 ? 1 : 0);
        data.SetExportToWave(i, v.exportToWave);
        data.SetDictOnly(i, v.dictOnly);
        data.SetXmlExport(i, v.xmlExport);
        data.SetOtherFilesWav(i, v.otherFilesWav);
        data.SetOtherFilesMp3(i, v.otherFilesMp3);
        data.SetEmailFilesWav(i, v.emailFilesWav);
        data.SetEmailFilesMp3(i, v.emailFilesMp3);
        data.SetEmailFilesDss(i, v.emailFilesDss);
        data.SetOtherFilesDestPath(i, v.otherFilesDestPath);
        data.SetEmailFallback(v.emailFallback == 1 ? 1 : 0, i);
        data.SetWaveConverter(i, v.converter);
        data.SetEmailAddress(i, v.emailAddress);
        data.m_bEmailRecDssHeader[i] = v.emailRecDssHeader;
    }
}

int ShownRefreshTime(int seconds)
{
    // A stored 0 is shown as 3, and 5000 as 3600.
    return qBound(3, seconds, 3600);
}

EnableMap CopyEnable(int saveCopy, int target, int saveEmailCopy)
{
    // The folder controls need both saveCopy and target 2: with saveCopy 1 and target 0, the three
    // target choices are enabled but the folder controls are not.
    EnableMap map;
    set(map,
        {IDC_MAIL_COPY_FOLDER, IDC_KEEP_MAIL_COPY_STRUCTURE, IDC_CHOOSE_MAIL_COPY_FOLDER, IDC_KEEP_LAST_MAIL_COPIES},
        saveEmailCopy != 0);
    set(map, {IDC_COPY_TO_INBOX, IDC_COPY_TO_FOLDER, IDC_COPY_TO_OUTBOX}, saveCopy != 0);
    set(map, {IDC_KEEP_COPY_STRUCTURE, IDC_CHOOSE_COPY_FOLDER, IDC_KEEP_LAST_COPIES}, saveCopy != 0 && target == 2);
    return map;
}

void CommitCopy(CVessikonData& data, const CopyValues& v)
{
    const bool save = v.saveCopy != 0, mail = v.saveEmailCopy != 0;
    data.SetSaveCopy(v.saveCopy);
    // The keep options are stored as 0 while their kind of copy is off; the two paths are stored
    // either way.
    data.SetKeepCopy(v.keepCopy && save ? 1 : 0);
    data.SetSaveCopyPath(v.chosenCopyPath);
    data.SetSaveEmailCopy(v.saveEmailCopy);
    data.SetKeepLast100CopyEmail(v.keepLast100Email && mail ? 1 : 0);
    data.SetKeepFolderStructureEmail(v.keepFolderStructureEmail && mail ? 1 : 0);
    data.SetEmailSavePath(v.emailSavePath);
    data.SetKeepLast100CopyNtw(v.keepLast100Ntw && save ? 1 : 0);
    data.m_nSaveCopyTarget = v.target;
}

EnableMap MailEnable(int mailInterface, int authRequired, int login)
{
    EnableMap map;
    const bool smtp = mailInterface != 0;
    // Each level needs the one before it: mailInterface 1, authRequired 1 and login 0 enable
    // IDC_SMTP_LOGIN, but not the user and password fields.
    const bool auth = smtp && authRequired;
    set(map, {IDC_SMTP_SERVER, IDC_SMTP_PORT, IDC_SMTP_AUTHENTICATION, IDC_SMTP_SENDER}, smtp);
    set(map, {IDC_SMTP_LOGIN}, auth);
    set(map, {IDC_SMTP_USER, IDC_PASSWORD}, auth && login);
    return map;
}

void CommitMail(CVessikonData& data, const MailValues& v)
{
    data.SetMailInterface(v.mailInterface);
    data.m_strSmtpServer = v.server.trimmed();
    // 70000 is stored as 65535, and -1 as 0.
    data.m_nSmtpPort = qBound(0, v.port, 65535);
    data.m_bSmtpAuthenRequired = v.authRequired;
    data.m_bSmtpLogin = v.login;
    data.m_strUserName = v.userName.trimmed();
    data.m_strPassword = v.password.trimmed();
    data.m_strSenderAddress = v.sender.trimmed();
}

EnableMap RecorderEnable(bool source, bool toFolder, bool entry0Override, bool fallbackChecked)
{
    EnableMap map;
    set(map, {IDC_CHOOSE_SOURCE}, false);
    set(map, {IDC_RESET_SOURCE}, source && entry0Override);
    set(map, {IDC_SOURCE}, source);
    set(map, {IDC_RESET_DEST}, source && toFolder);
    // Taken from RecorderMoveEnable, so that the full map and the partial one cannot disagree
    // about the controls that depend on the move mode.
    const EnableMap move = RecorderMoveEnable(!toFolder, fallbackChecked);
    for (auto it = move.begin(); it != move.end(); ++it) map[it.key()] = it.value();
    return map;
}

EnableMap RecorderMoveEnable(bool mail, bool fallbackChecked)
{
    EnableMap map;
    set(map, {IDC_CHOOSE_DEST, IDC_DEST, IDC_MAIL_REST}, !mail);
    set(map, {IDC_MAIL_ADDRESS}, mail || fallbackChecked);
    return map;
}

int CheckFolderLabel(const QString& name, const QStringList& siblings)
{
    // Tested before the other rules, because an empty name has a result of its own that shows no
    // message.
    if (name.isEmpty()) return -1;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar c : name) {
        if (forbidden.contains(c)) return IDS_BAD_FOLDER_NAME;
    }
    // "." and ".." would climb out of the card folder and the backup folder.
    if (!CVessikonData::IsSafeFolderName(name)) return IDS_BAD_FOLDER_NAME;
    if (siblings.contains(name, Qt::CaseInsensitive)) return IDS_FOLDER_EXISTS;
    return 0;
}

QString NewFolderName(const QString& base, const QStringList& siblings)
{
    QString name = base;
    // With "New" and "New (1)" taken, the first pass sets "New (1)", the second "New (2)", and the
    // loop ends there. At most 254 suffixes are tried.
    for (int n = 1; n <= 254 && siblings.contains(name, Qt::CaseInsensitive); ++n)
        name = base + QStringLiteral(" (%1)").arg(n);
    return name;
}

QStringList ConverterModules()
{
    QStringList names;
    const QDir folder(ConverterPlugins::PluginFolder());
    const QStringList files
        = folder.entryList({QStringLiteral("conv*.so")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& file : files) {
        const QString path = folder.absoluteFilePath(file);
        // Both checks have to come before Module is constructed, since loading a shared object
        // already runs its initialisers.
        if (!ConverterPlugins::IsTrustedModule(path) || !ConverterPlugins::IsInPluginFolder(path)) continue;
        const ConverterPlugins::Module module(path);
        // The module is loaded just to look for the export; the list gets the bare file name, not
        // the path.
        if (module.isLoaded() && module.symbol("_GetFilterTyp")) names.append(file);
    }
    return names;
}

} // namespace SettingsRules
