// The service wiring of a program: the library defaults and the application object's part leave no slot of
// the service root empty except those that a library not yet built fills and hooks that keep their
// reader's own behaviour.
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

TEST(ServiceWiring, EverySeamHasARealImplementationOrNamesTheLibraryThatFillsIt)
{
    QByteArray out;
    const int rc = testsupport::runProgram(testsupport::binaryDir() + QStringLiteral("/audio_wiring_probe"), {}, &out);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(rc, 0) << out.constData();
    EXPECT_FALSE(out.contains("MISSING")) << out.constData();
    // The seams whose implementation lives in a lower library than the one that needs it, and those
    // that the users and cards libraries fill for the libraries below them.
    for (const char* seam : {"IDictationHeaderService installed", "ITextDocumentLookup installed", "IAskUser installed",
             "CPlacementStore installed", "ISingleInstanceHost installed", "DialogRunner installed",
             "ILoginDialogs installed", "IMmcRedirect installed", "IMmcHeaderImage installed",
             "CUserContainer later transfer", "IDocLogQueries installed", "users::IAbsenceQuestion installed",
             "ExtensionSource installed", "AmrConverter installed", "DssServices::AudioCopy installed",
             "documents::IFourVoiceManagerOptions later speech"})
        EXPECT_TRUE(lines.contains(seam)) << seam << "\n" << out.constData();
    for (const QByteArray& line : lines) {
        if (line.startsWith("QStandardPaths:")) continue; // Qt's own note on stderr
        EXPECT_TRUE(line.endsWith(" installed") || line.contains(" later ") || line.endsWith(" optional"))
            << line.constData();
    }
}
