#pragma once
// Opens the settings sheet modally on a copy of the settings. True when the user confirmed it.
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

// The folder chooser of the pages: title, start folder and root (empty: none); IDOK with the chosen folder
// and its path relative to the root. Without one installed, the suite's folder browser.
using FolderChooser = platform::ServiceFunction<struct FolderChooserTag,
    int(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative)>;
int ChooseFolder(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative);

// The settings file shown on the general page; without one installed, the application's.
using SettingsFilePath = platform::ServiceFunction<struct SettingsFilePathTag, QString()>;
QString SettingsFile();

} // namespace SettingsSheetHooks
