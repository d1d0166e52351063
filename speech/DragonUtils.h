#pragma once
// The users of the local speech engine as the settings page lists them, and their list names: the
// user name, for the local, shared and other user directories behind a prefix (messages 10417 to 10419).
#include "base/CFiles.h"
#include "speech/CDragonEngine.h"

#include <QString>

namespace DragonUtils {

// Clears the list and fills it with the list names of the engine's users; their number. An engine
// failure ends the listing; names found before it stay.
unsigned int FindUsers(CFiles& list);
// The user name of a list name; the kind (1 when no prefix matches) into kind.
QString ParseListName(const QString& listName, CDragonEngine::UserDir* kind = nullptr);
QString MakeListName(const QString& user, CDragonEngine::UserDir kind);

} // namespace DragonUtils
