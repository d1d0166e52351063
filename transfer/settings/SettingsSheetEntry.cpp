/*
 * Shows the settings sheet as a prompt through the GUI bridge and changes the caller's settings
 * only after OK. The hook functions serve the sheet's pages: two of them look up an installed
 * service on each call and have a fallback, while the folder choice is passed straight on.
 */
#include "transfer/settings/SettingsSheetEntry.h"

#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/WindowChannel.h"
#include "transfer/CVessikonApp.h"
#include "transfer/settings/CSettingsSheet.h"

#include <QCoreApplication>

bool RunSettingsSheet(QWidget* parent, CVessikonData& copy, const QString& title)
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CSettingsSheet"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.caption = title;
    const int answer = platform::GuiBridge::ask(prompt, [&] {
        // The pages reset their entries when they go: the sheet works on its own copy, which is handed
        // back before the sheet and its pages end.
        CVessikonData work(copy);
        CSettingsSheet sheet(&work, title, parent, 0);
        const int result = sheet.DoModal();
        // After any other result the edits end with the working copy, and the caller's data keeps
        // its values.
        if (result == platform::IDOK) copy = work;
        return result;
    });
    return answer == platform::IDOK;
}

namespace SettingsSheetHooks {

void PostAskParallelRun()
{
    // An installed but empty function counts as none and falls through to the message.
    if (const auto* hook = platform::ServiceRoot::get<AskParallelRun>(); hook && *hook) return (*hook)();
    platform::postWindowMessage(QStringLiteral("HalvornVessikon"), platform::WM_USER + 1, 0, 0);
}

int ChooseFolder(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative)
{
    return dictfile::ChooseFolder(title, start, root, chosen, relative);
}

QString SettingsFile()
{
    if (const auto* hook = platform::ServiceRoot::get<SettingsFilePath>(); hook && *hook) return (*hook)();
    // The cast gives null for a missing or different application object, and the path is then
    // empty.
    if (const auto* app = qobject_cast<const CVessikonApp*>(QCoreApplication::instance()))
        return app->GetSettingsFilePath();
    return QString();
}

} // namespace SettingsSheetHooks
