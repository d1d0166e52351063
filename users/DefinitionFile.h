#pragma once
// The user and group definition files are read and written by the office's Windows programs too: new text
// goes into them in Windows-1252 where it fits (platform::IniFile::Encoding::SharedWithWindows).
#include "platform/IniFile.h"

#include <memory>

namespace users {

inline std::shared_ptr<platform::IniFile> definitionFile(const QString& path)
{
    return platform::IniFile::shared(path, platform::IniFile::Encoding::SharedWithWindows);
}

} // namespace users
