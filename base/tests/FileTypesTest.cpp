/*
 * Pins down how file names are sorted into types, how extensions are compared and changed, and how
 * lists are counted and filtered by type. Everything works on name strings alone, and the tests
 * create no files. The tests are independent except for the text document lookup, which is
 * installed globally: the last test starts without one, sets its own and removes it again.
 */
#include "base/TextDocumentLookup.h"
#include "base/UtilsFileTypes.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Utils;

TEST(FileTypes, TypeOfName)
{
    // The leading dot belongs to the match, so "dss" and "adss" have no type, whereas ".dss" has
    // one although nothing precedes the dot. Only the last extension counts, which leaves
    // a.dss.bak without a type.
    struct Case
    {
        const char* name;
        int type;
        // Differs from type for everything but DSS and DS2: a.Wav has a known type yet is no
        // dictation.
        int dictation;
        // The three flags widen step by step: WAV is playable without being dss, and AMR and M4A
        // are supported without being playable. MP3 and WMA have a type but none of the flags.
        bool dss, playable, supportedAudio;
    } cases[] = {
        {"/d/MEMO.DSS", IDX_DSS, IDX_DSS, true, true, true},
        {"memo.ds2", IDX_DS2, IDX_DS2, true, true, true},
        {"a.Wav", IDX_WAV, IDX_NONE, false, true, true},
        {"x.mp3", IDX_MP3, IDX_NONE, false, false, false},
        {"x.wma", IDX_WMA, IDX_NONE, false, false, false},
        {"x.AMR", IDX_AMR, IDX_NONE, false, false, true},
        {"x.m4a", IDX_M4A, IDX_NONE, false, false, true},
        {"dss", IDX_NONE, IDX_NONE, false, false, false},
        {"", IDX_NONE, IDX_NONE, false, false, false},
        {"a.dss.bak", IDX_NONE, IDX_NONE, false, false, false},
        {"adss", IDX_NONE, IDX_NONE, false, false, false},
        {".dss", IDX_DSS, IDX_DSS, true, true, true},
    };
    for (const Case& c : cases) {
        const QString n = QString::fromUtf8(c.name);
        EXPECT_EQ(GetIDXFileType(n), c.type) << c.name;
        EXPECT_EQ(GetDictationFileType(n), c.dictation) << c.name;
        EXPECT_EQ(IsDssFileName(n), c.dss) << c.name;
        EXPECT_EQ(IsKorvoSoftPlayableFile(n), c.playable) << c.name;
        EXPECT_EQ(IsKorvoSoftSupportedAudioFileExtension(n), c.supportedAudio) << c.name;
        // Runs through the whole index range, so that a name matching a second type besides its
        // own would fail as well.
        for (int t = 0; t < IDX_FILETYPES_COUNT; ++t) EXPECT_EQ(IsIDXFileName(n, t), t == c.type) << c.name << " " << t;
    }
    EXPECT_EQ(GetIDXExtension(IDX_M4A), QStringLiteral(".m4a"));
    EXPECT_TRUE(GetIDXExtension(IDX_NONE).isEmpty());
    // An empty name has type IDX_NONE, yet asking whether it is of that type answers false, so the
    // two functions are not interchangeable for IDX_NONE.
    EXPECT_FALSE(IsIDXFileName(QString(), IDX_NONE));
}

TEST(FileTypes, ExtensionTests)
{
    EXPECT_TRUE(IsFileExtension(QStringLiteral(".dss"), QStringLiteral("A.DSS")));
    // The name is shorter than the extension here, so a comparison from the end must not reach
    // before its start. Note the argument order: extension first, the reverse of CheckExt.
    EXPECT_FALSE(IsFileExtension(QStringLiteral(".dss"), QStringLiteral("ss")));
    EXPECT_FALSE(IsFileExtension(QStringLiteral(".dss"), QString()));
    EXPECT_TRUE(CheckExt(QStringLiteral("/p/x.DPL"), QStringLiteral(".dpl")));
    EXPECT_FALSE(CheckExt(QStringLiteral("/p/a.dss.bak"), QStringLiteral(".dss")));
    EXPECT_TRUE(CheckExt(QStringLiteral("/p/a.dss.bak"), QStringLiteral(".bak")));
    // The path does end in this text, but a dot in a folder name starts no extension. The name
    // therefore has an empty extension, which is why the next check succeeds with an empty string.
    EXPECT_FALSE(CheckExt(QStringLiteral("/p.d/name"), QStringLiteral(".d/name")));
    EXPECT_TRUE(CheckExt(QStringLiteral("/p.d/name"), QString()));
}

TEST(FileTypes, ExtensionChanges)
{
    // Only the two dictation types have a counterpart. The answer is in lower case whatever the
    // case of the input, as a.DS2 shows.
    EXPECT_TRUE(GetAlternativeDictExtension(QStringLiteral("a.wav")).isEmpty());
    EXPECT_EQ(GetAlternativeDictExtension(QStringLiteral("a.DS2")), QStringLiteral(".dss"));
    EXPECT_EQ(GetAlternativeDictExtension(QStringLiteral("a.dss")), QStringLiteral(".ds2"));

    QString name = QStringLiteral("memo");
    // AddExt edits its argument in place. Both refused calls must leave the name alone, which the
    // comparison after them checks before the successful call appends to it.
    EXPECT_FALSE(AddExt(name, IDX_NONE));
    EXPECT_FALSE(AddExt(name, 7));
    EXPECT_EQ(name, QStringLiteral("memo"));
    EXPECT_TRUE(AddExt(name, IDX_M4A));
    EXPECT_EQ(name, QStringLiteral("memo.m4a"));

    // The new extension may come with or without its dot, and an empty one removes the old. A dot
    // in a folder is not taken for an extension, and of b.dss.bak only .bak is replaced, giving
    // b.dss.dss.
    struct Change
    {
        const char* path;
        const char* ext;
        const char* expected;
    } changes[] = {
        {"/a/b.dss", "ds2", "/a/b.ds2"},
        {"/a/b.dss", ".ds2", "/a/b.ds2"},
        {"/a/b.dss", "", "/a/b"},
        {"/a.d/b", ".wav", "/a.d/b.wav"},
        {"b.dss.bak", ".dss", "b.dss.dss"},
    };
    for (const Change& c : changes)
        EXPECT_EQ(ChangeExt(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.expected));

    // The addition goes before the extension, or at the very end when the last path component has
    // none, even if a folder contains a dot.
    EXPECT_EQ(AddToBase(QStringLiteral("/a/memo.dss"), QStringLiteral("_1")), QStringLiteral("/a/memo_1.dss"));
    EXPECT_EQ(AddToBase(QStringLiteral("/a.b/memo"), QStringLiteral("_1")), QStringLiteral("/a.b/memo_1"));
}

TEST(FileTypes, ListFilters)
{
    // An empty list passes the "only" tests, so a caller that needs at least one file must check
    // the size itself.
    CFiles empty;
    EXPECT_TRUE(IsOnlyDictationFiles(empty));
    EXPECT_TRUE(IsOnlyWavFiles(empty));

    CFiles dict;
    dict.push_back(QStringLiteral("a.dss"));
    dict.push_back(QStringLiteral("b.DS2"));
    EXPECT_TRUE(IsOnlyDictationFiles(dict));
    // IsOnlyDssFiles accepts the DSS type alone, so b.DS2 makes it fail, whereas NumDssFiles below
    // counts both types: 2.dss, 4.ds2 and 6.dss give 3.
    EXPECT_FALSE(IsOnlyDssFiles(dict));
    dict.push_back(QStringLiteral("c.wav"));
    EXPECT_FALSE(IsOnlyDictationFiles(dict));

    CFiles mixed;
    for (const char* n : {"1.wav", "2.dss", "3.txt", "4.ds2", "5.WAV", "6.dss"}) mixed.push_back(QString::fromUtf8(n));
    EXPECT_EQ(NumDssFiles(mixed), 3);
    EXPECT_EQ(NumIDXFiles(mixed, IDX_WAV), 2);
    // The filters shrink the list they are given and keep its order, so each one gets a fresh copy
    // of mixed. IDXFiles returns a reference to that same list, as the address comparison proves.
    CFiles wav = mixed;
    EXPECT_EQ(&IDXFiles(wav, IDX_WAV), &wav);
    EXPECT_EQ(QStringList(wav.begin(), wav.end()), (QStringList {"1.wav", "5.WAV"}));
    EXPECT_TRUE(IsOnlyWavFiles(wav));
    CFiles dss = mixed;
    DssFiles(dss);
    EXPECT_EQ(QStringList(dss.begin(), dss.end()), (QStringList {"2.dss", "4.ds2", "6.dss"}));
    CFiles onlyDss = mixed;
    // Filtering by IDX_DSS is narrower than DssFiles: 4.ds2 goes too, leaving 2 names instead of
    // 3.
    IDXFiles(onlyDss, IDX_DSS);
    EXPECT_TRUE(IsOnlyDssFiles(onlyDss));
    EXPECT_EQ(onlyDss.size(), 2u);
}

namespace {
struct FakeLookup : ITextDocumentLookup
{
    QString GetExistingTxtFileExt(const QString&) const override { return {}; }
    // Knows .rtf in any case and answers -1 for all other names.
    int SupportedTextExtension(const QString& name) const override
    {
        return name.endsWith(QStringLiteral(".rtf"), Qt::CaseInsensitive) ? 1 : -1;
    }
};
} // namespace

TEST(FileTypes, SupportedFilesIncludeTextDocuments)
{
    EXPECT_FALSE(IsKorvoSoftSupportedFileExtension(QStringLiteral("a.rtf"))); // no lookup installed
    FakeLookup lookup;
    TextDocumentLookup::Set(&lookup);
    EXPECT_TRUE(IsKorvoSoftSupportedFileExtension(QStringLiteral("a.RTF")));
    EXPECT_TRUE(IsKorvoSoftSupportedFileExtension(QStringLiteral("a.amr")));
    EXPECT_FALSE(IsKorvoSoftSupportedFileExtension(QStringLiteral("a.mp3")));
    // The lookup is a local object, so it must be uninstalled before it goes out of scope. The
    // EXPECT checks above do not leave the test when they fail, so this line is still reached.
    TextDocumentLookup::Set(nullptr);
}
