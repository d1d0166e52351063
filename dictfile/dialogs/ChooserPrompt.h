#pragma once
// A dialog in which the user chooses (OK or Cancel) asked through the GUI bridge, so that an answering
// sink can stand in for the user.
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QString>

#include <functional>

namespace DssDialogs {

// show builds and runs the dialog on the GUI thread; the bridge's answer (NoAnswer too) is returned as is.
inline int RunChooser(const QString& source, const std::function<int()>& show)
{
    platform::Prompt prompt;
    prompt.source = source;
    prompt.kind = QStringLiteral("chooser");
    prompt.buttons = {platform::IDOK, platform::IDCANCEL};
    prompt.defaultButton = platform::IDCANCEL;
    return platform::GuiBridge::ask(prompt, show);
}

} // namespace DssDialogs
