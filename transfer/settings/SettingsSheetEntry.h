#pragma once
// Opens the settings sheet modally on a copy of the settings. True when the user confirmed it.
#include "dictfile/DictationChoosers.h"
#include "platform/ServiceRoot.h"

#include <QString>

class CVessikonData;
class QWidget;

bool RunSettingsSheet(QWidget* parent, CVessikonData& copy, const QString& title);

namespace SettingsSheetHooks {

// What the general, copy and mail pages do when they are confirmed: ask the main window to handle the
// parallel-run question again (WM_VESSIK_ASK). Without one installed, the message is posted to the window
// class "HalvornVessikon", which the main window reads as a queued call.
using AskParallelRun = platform::ServiceFunction<struct AskParallelRunTag, void()>;
void PostAskParallelRun();

// The folder chooser of the pages: the suite's one slot (dictfile/DictationChoosers.h).
using FolderChooser = dictfile::FolderChooser;
int ChooseFolder(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative);

// The settings file shown on the general page; without one installed, the application's.
using SettingsFilePath = platform::ServiceFunction<struct SettingsFilePathTag, QString()>;
QString SettingsFile();

} // namespace SettingsSheetHooks
