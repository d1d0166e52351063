// A workstation handing dictations to the 4deror server, for the tests that run several side by side.
//
//   handoff_client <users.ini> <ident> <server folder> <target folder> <dictation>...
// Exit 0 when every hand-off succeeded; messages go to stderr.
#include "platform/GuiBridge.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/tests/SpeechContainer.h"

#include <QApplication>

#include <cstdio>

namespace {
struct Dispatcher : CSpeechRecognitionContainer
{
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 6) return 2;
    platform::RecordingSink sink(true);
    platform::GuiBridge::setSink(&sink);
    SpeechContainer container(a[1], a[2]);
    if (!container.loggedIn()) return 3;
    Dispatcher dispatcher;
    CSpeechRecognitionFourVoice::SetFourVoicePath(a[3]);
    CSpeechRecognitionFourVoice::SetFourVoiceUser(QStringLiteral("Anna"));
    CSpeechRecognitionFourVoice::SetFourVoiceWS(QStringLiteral("Medicine"));
    int failed = 0;
    for (qsizetype i = 5; i < a.size(); ++i) {
        bool goOn = true;
        if (!dispatcher.DoRecognition(a[i], QString(), 3, QString(), a[4], goOn)) {
            std::fprintf(stderr, "%s failed\n", qPrintable(a[i]));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
