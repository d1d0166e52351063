// Two workstations, each running the real program that moves its card's dictations into the same inboxes
// on a shared folder (sshfs, or SMB through smbnetfs, on loopback; one mount per workstation): every
// dictation arrives exactly once, whole, with its whole description (and converted, where the entry
// converts), none stays behind, and no lock is left.
#include "ShareWorkstations.h"

#include "testsupport/ShareFixture.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace transferfix;
using testsupport::WorkstationShare;

// Two workstations whose cards are moved into the shared inboxes, until each card is empty or its program
// said what stays on it and why.
struct ShareTransfer : testsupport::ShareFixture
{
    void moveCards(int perWorkstation, bool convert = false)
    {
        const QString prepared = prepareOffice(*share, ws, dir.file("model.dss"), perWorkstation, &expected, convert);
        ASSERT_TRUE(prepared.isEmpty()) << qPrintable(prepared);
        ASSERT_EQ(expected.size(), size_t(2 * perWorkstation));
        EXPECT_TRUE(runBoth(*share, ws, [&](int w) { return cardSettled(*ws[w]); }))
            << one.errors.constData() << two.errors.constData();
        for (int w = 0; w < 2; ++w) EXPECT_TRUE(cardEmpty(*ws[w])) << ws[w]->errors.constData();
    }

    platform::ServiceRoot services;
    bool installed = (dictfile::installDefaults(services), true); // before the workstations are made
    testsupport::TempDir dir;
    Workstation one {dir.file("ws0")}, two {dir.file("ws1")};
    Workstation* ws[2] = {&one, &two};
    std::map<QByteArray, int> expected; // audio -> times delivered
};
ZURUZI_SHARE_KINDS(ShareTransfer);

TEST_P(ShareTransfer, TwoProgramsIntoOneSharedInboxDeliverEachDictationOnce)
{
    // Offices share their inboxes over SMB far more often: there a full card on each workstation.
    const int perWorkstation = GetParam() == WorkstationShare::Kind::Smb ? 500 : 200;
    moveCards(perWorkstation);
    int delivered = 0, xmls = 0;
    for (const QString& id : {QStringLiteral("anna"), QStringLiteral("bert")}) {
        const QString box = share->serverFolder() + "/boxes/" + id;
        for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
            if (name.endsWith(QLatin1String(".lck"))) continue; // counted below
            if (name.endsWith(QLatin1String(".xml"))) {
                ++xmls;
                EXPECT_TRUE(testsupport::readFile(box + '/' + name).endsWith("</Dictation>\r\n")) << qPrintable(name);
                continue;
            }
            const auto it = expected.find(audioOf(box + '/' + name));
            ASSERT_NE(it, expected.end()) << "not a whole dictation: " << qPrintable(name);
            ++it->second;
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, 2 * perWorkstation);
    EXPECT_EQ(xmls, 2 * perWorkstation);
    for (const auto& [audio, times] : expected) EXPECT_EQ(times, 1);
    EXPECT_EQ(locksBelow(share->serverFolder()), QStringList());
}

// The same with each dictation converted to a wave file as it arrives: every one lands once as a whole wave
// file with its description, no dictation and no partial file stays, and no lock is left.
TEST_P(ShareTransfer, TwoProgramsConvertIntoOneSharedInboxAndDescribeEachDictationOnce)
{
    const int perWorkstation = 100;
    moveCards(perWorkstation, true);
    int waves = 0, xmls = 0;
    for (const QString& id : {QStringLiteral("anna"), QStringLiteral("bert")}) {
        const QString box = share->serverFolder() + "/boxes/" + id;
        for (const QString& name : QDir(box).entryList(QDir::Files | QDir::Hidden)) {
            ASSERT_FALSE(name.startsWith('.')) << "a partial file stayed: " << qPrintable(name);
            const QByteArray bytes = testsupport::readFile(box + '/' + name);
            if (name.endsWith(QLatin1String(".xml"))) {
                ++xmls;
                EXPECT_TRUE(bytes.endsWith("</Dictation>\r\n")) << qPrintable(name);
            } else {
                ASSERT_TRUE(name.endsWith(QLatin1String(".wav"))) << "not converted: " << qPrintable(name);
                ++waves;
                ASSERT_GT(bytes.size(), 44) << qPrintable(name);
                EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4) + 8u, quint32(bytes.size()))
                    << qPrintable(name);
                EXPECT_TRUE(QFileInfo::exists(box + '/' + QFileInfo(name).completeBaseName() + ".xml"))
                    << "no description: " << qPrintable(name);
            }
        }
    }
    EXPECT_EQ(waves, 2 * perWorkstation);
    EXPECT_EQ(xmls, 2 * perWorkstation);
    EXPECT_EQ(locksBelow(share->serverFolder()), QStringList());
}
