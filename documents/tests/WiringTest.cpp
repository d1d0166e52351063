// The service wiring of a program: the library defaults and the application object's part leave no seam
// empty except those that a library not yet built fills.
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

TEST(ServiceWiring, EverySeamHasARealImplementationOrNamesTheLibraryThatFillsIt)
{
    QByteArray out;
    const int rc
        = testsupport::runProgram(testsupport::binaryDir() + QStringLiteral("/documents_wiring_probe"), {}, &out);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(rc, 0) << out.constData();
    EXPECT_FALSE(out.contains("MISSING")) << out.constData();
    // The seams whose implementation lives in a lower library than the one that needs it.
    for (const char* seam : {"FileOpServices::HeaderService installed", "TextDocumentLookup installed",
             "FileOpServices::Messages installed", "CPlacementStore installed", "SingleInstanceHost installed",
             "CDssExport::DialogRunner installed", "IDocLogQueries installed"})
        EXPECT_TRUE(lines.contains(seam)) << seam << "\n" << out.constData();
    for (const QByteArray& line : lines) {
        if (line.startsWith("QStandardPaths:")) continue; // Qt's own note on stderr
        EXPECT_TRUE(line.endsWith(" installed") || line.contains(" later ")) << line.constData();
    }
}
