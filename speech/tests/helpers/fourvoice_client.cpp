// A second workstation asking the 4deror server, for the tests that run clients side by side.
//
//   fourvoice_client users <users.ini> <server folder> <looks> <tick ms>
//       prints the speakers, one "name:topic,topic" a line; exit 0 when the server answered
//   fourvoice_client text <users.ini> <server folder> <dictate id> <document> <looks> <tick ms>
//       exit 0 when the document was replaced
// Messages go to stderr.
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/FourVoiceUtils.h"
#include "speech/tests/SpeechContainer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 6) return 2;
    platform::RecordingSink sink(true);
    platform::GuiBridge::setSink(&sink);
    SpeechContainer container(a[2], QString());
    CSpeechRecognitionFourVoice::SetFourVoicePath(a[3]);
    FourVoiceUtils::WaitTiming timing {a[a.size() - 2].toInt(), a.last().toInt()};
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait(&timing);
    if (a[1] == QLatin1String("users")) {
        std::vector<FourVoiceUtils::CFourVoiceAuthor> speakers;
        FourVoiceUtils::FindUsersData(a[3], speakers);
        for (const auto& s : speakers) {
            QStringList topics;
            for (int i = 0; i < s.GetWSCount(); ++i) topics << s.GetWSAt(i);
            std::printf("%s:%s\n", qPrintable(s.GetAuthor()), qPrintable(topics.join(u',')));
        }
        return sink.prompts().isEmpty() && !speakers.empty() ? 0 : 1;
    }
    if (a[1] == QLatin1String("text") && a.size() >= 8)
        return FourVoiceUtils::UpdateFourVoiceRTFFile(a[4], a[5]) == 1 ? 0 : 1;
    return 2;
}
