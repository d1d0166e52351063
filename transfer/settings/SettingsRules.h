#pragma once
// The rules of the settings pages as plain functions over plain values, so that each page's widgets only
// carry values to them and back: which controls are enabled, and what a page stores in the settings.
#include <QMap>
#include <QString>
#include <QStringList>

class CVessikonData;

namespace SettingsRules {

// Control id -> enabled.
using EnableMap = QMap<int, bool>;

// ---- source entry page ----
struct SourceState
{
    bool source = false; // S: the entry has a source
    bool toFolder = false; // T: the files are transferred to a folder (not mailed)
    bool defaultDest = false; // D: the entry has a default destination (DEFDEST not -1)
    bool toWave = false; // W: conversion to WAV is checked
    bool fallback = false; // F: the rest is mailed after the move
    bool mailDss = false; // the dictation files are mailed (IDC_MAIL_DSS)
};
EnableMap SourceEnable(const SourceState& s);

// The values a source entry page holds.
struct SourceValues
{
    int copyMode = 0;
    int defDest = 1;
    int moveMode = 0;
    int emailRecDssHeader = 0;
    int srcActive = 1;
    int exportToWave = 0;
    int dictOnly = 0;
    int xmlExport = 0;
    int emailFallback = 0;
    int otherFilesWav = 0;
    int otherFilesMp3 = 0;
    int emailFilesWav = 0;
    int emailFilesMp3 = 0;
    int emailFilesDss = 1;
    QString otherFilesDestPath;
    QString emailAddress; // the text of the address field
    QString converter;
};
SourceValues ReadSource(const CVessikonData& data, int index);
// Stores the page's values into the entry. The address is kept only where mail is sent (move mode 1,
// or the fallback); without a converter nothing is exported.
void CommitSource(CVessikonData& data, int index, SourceValues values);
// Entry 0's page hands its values and destination to every other entry in use.
void TakeOverToAll(CVessikonData& data, const SourceValues& values);

// ---- general page ----
// At least one kind of feedback after a run: beep, progress or summary.
inline bool FeedbackChosen(int beep, int progress, int summary)
{
    return beep || progress || summary;
}
// The refresh time as the page shows it.
int ShownRefreshTime(int seconds);

// ---- copy page ----
struct CopyValues
{
    int saveCopy = 0;
    int keepCopy = 0;
    int target = 0; // 0 the user's inbox, 1 the out box, 2 the folder
    QString chosenCopyPath;
    int saveEmailCopy = 0;
    QString emailSavePath;
    int keepLast100Ntw = 0;
    int keepLast100Email = 0;
    int keepFolderStructureEmail = 0;
};
EnableMap CopyEnable(int saveCopy, int target, int saveEmailCopy);
void CommitCopy(CVessikonData& data, const CopyValues& values);

// ---- mail page ----
EnableMap MailEnable(int mailInterface, int authRequired, int login);
struct MailValues
{
    int mailInterface = 0;
    QString server;
    int port = 0;
    int authRequired = 0;
    int login = 0;
    QString userName;
    QString password;
    QString sender;
};
void CommitMail(CVessikonData& data, const MailValues& values);

// ---- other makers' recorder page ----
EnableMap RecorderEnable(bool source, bool toFolder, bool entry0Override, bool fallbackChecked);
EnableMap RecorderMoveEnable(bool mail, bool fallbackChecked);

// ---- the sheet ----
// 0 when a folder may take the name; -1 for an empty name (refused silently); otherwise the message:
// IDS_BAD_FOLDER_NAME for a character a folder name cannot hold or a name that climbs ("." and ".."),
// IDS_FOLDER_EXISTS for a name that a sibling (the edited folder included) already has, ignoring case
// (SettingsControls.h).
int CheckFolderLabel(const QString& name, const QStringList& siblings);
// The name of a new folder: base, else "base (1)", "base (2)" ... that no sibling has.
QString NewFolderName(const QString& base, const QStringList& siblings);

// ---- converter plug-ins ----
// The file names of the trusted "conv*.so" modules of the plug-in folder that export "_GetFilterTyp".
QStringList ConverterModules();

} // namespace SettingsRules
