#pragma once
// The SpeaKING server as the suite sees it: users and vocabularies are folders below the server's root,
// and a recording can be rated before it is sent (speech/QualityModules.h).
#include "base/CFiles.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"

#include <QString>

namespace SpeaKingUtils {

// The names of the readable sub-folders of root/sub, in the order the file system gives them; names
// with control characters are left out. The list is cleared first.
unsigned FindSubDirs(const QString& root, const QString& sub, CFiles& names);
// The users: FindSubDirs with "hs_user".
unsigned FindUsers(const QString& root, CFiles& names);
// The vocabularies of "hs_kbase", without "zz_..." and "ac_kb" (any case).
unsigned FindWSs(const QString& root, CFiles& names);

// The recording-quality check of a dictation about to be sent: 1 to go on, 0 to stop. A good rating
// passes silently; any other asks the user; a missing or untrusted module stops with a message.
int DoDynCheck(const QString& dictation);

// 1 when the dictation (or header block 3) is tagged for SpeaKING, with an id unless acceptWithoutId.
int IsSpeaKingDictate(const QString& dictation, bool acceptWithoutId);
int IsSpeaKingDictate(const CDssHeader3& block, bool acceptWithoutId);

} // namespace SpeaKingUtils
