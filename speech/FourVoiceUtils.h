#pragma once
// The 4deror server works on a shared folder: a client drops a request file there, the server answers
// into the return folder the request names and puts the request there too, with a "Results" section.
// Requests are claimed under a name free in the server folder and in the answer folder (speech/ServerFiles.h),
// so every client waits for its own answer and never reads another's or a late one.
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform {
class IniFile;
}

namespace FourVoiceUtils {

// One speaker of the server with its topics.
class CFourVoiceAuthor
{
public:
    void Clear();
    void SetAuthor(const QString& author) { m_author = author; }
    QString GetAuthor() const { return m_author; }
    void SetTypist(const QString& typist) { m_typist = typist; }
    QString GetTypist() const { return m_typist; }
    void AddWS(const QString& topic) { m_topics << topic; }
    void AddWS(const QStringList& topics) { m_topics << topics; }
    // index below GetWSCount().
    QString GetWSAt(int index) const { return m_topics.at(index); }
    int GetWSCount() const { return int(m_topics.size()); }

private:
    QString m_author;
    QString m_typist;
    QStringList m_topics;
};

// How long a request waits for its answer: this many looks one tick apart, and a look at every change of
// the answer folder in between. A slot of the service root (speech::installDefaults); tests shorten it.
struct WaitTiming
{
    int looks = 10;
    int tickMs = 1000;
};

// The speakers of the server (QUERYUSERS); their number. Messages for a missing folder, a request that
// cannot be sent and an answer that does not come.
unsigned FindUsersData(const QString& serverFolder, std::vector<CFourVoiceAuthor>& speakers);
// Replaces the text document by the server's text of the dictation (GETTEXT); 1 when it was replaced.
// The document is replaced whole or not at all.
int UpdateFourVoiceRTFFile(const QString& dictateId, const QString& textDocument);
// 1 when the answered request reports no error; else the error number and message.
int WasRequestSuccessfull(const QString& answeredRequest, QString& errorNumber, QString& errorMessage);
// 1 with both the server's dictation id and time stamp.
int GetDictateID(const QString& answeredRequest, QString& dictateId, QString& timestamp);
// 1 when the file is a request: its "Request" and "Arguments" sections each have a first entry.
int IsFourVoiceInfoFile(const QString& path);
// 1 when the dictation (or header block 3) is tagged for 4deror, with an id unless acceptWithoutId.
int IsFourVoiceDictate(const QString& dictation, bool acceptWithoutId);
int IsFourVoiceDictate(const CDssHeader3& block, bool acceptWithoutId);
// Nothing to do on the server; 0.
int DeleteDictate(const QString& dictation);

// The readers of what the server writes, on a parsed file. Values are cut to the lengths the server
// is given (a buffer of n holds n - 1 characters); names with control characters are not listed.
namespace answers {
// Larger answers are not read.
constexpr qint64 MaxBytes = qint64(64) << 20;
// The file parsed as Windows-1252; null when it cannot be read or is too large.
std::unique_ptr<platform::IniFile> Load(const QString& path);
bool IsInfo(platform::IniFile& ini);
bool HasResults(platform::IniFile& ini);
int Results(platform::IniFile& ini, QString& errorNumber, QString& errorMessage);
int DictateId(platform::IniFile& ini, QString& dictateId, QString& timestamp);
std::vector<CFourVoiceAuthor> Speakers(platform::IniFile& answer);
} // namespace answers

} // namespace FourVoiceUtils
