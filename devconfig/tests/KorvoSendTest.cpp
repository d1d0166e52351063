// Sending a recorder's lists to its card and opening its extended configuration, offscreen, on a card
// folder that lies on a file system of its own (tmpfs when there is one), listed in the test's own mount
// table, with files in Windows-1252 holding accented names.
#include "cards/tests/CardDir.h"
#include "base/CopyEngine.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainerEx.h"
#include "cards/tests/CardFixture.h"
#include "controls/topics/CHvConfPropertySheet.h"
#include "devconfig/CBegleitzettelCfgViewAdmin.h"
#include "devconfig/CKorvoConfigDlg.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "dictfile/DictationHeader.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CKorvoProperties.h"
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"
#include "users/CGData.h"
#include "dictfile/DictationBlocks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <map>

namespace korvosend {

using Page = CBegleitzettelCfgViewAdmin;
using C = CMMCContainer;
using testsupport::readFile;

const QString kJuergen = QString::fromUtf8("J\u00fcrgen M\u00fcller");
const QString kKuehn = QString::fromUtf8("Karl K\u00fchn");

using cardtest::CardDir;

C::CAuthor makeAuthor(const QString& ident, const QString& name, const QString& typist = QString(), int prio = 1)
{
    C::CAuthor a;
    a.Reset();
    a.m_strIdent = ident;
    a.m_strName = name;
    a.m_strTypist = typist;
    a.m_nPrio = prio;
    return a;
}

// An INI file's content: sections, keys and values (section and key names upper-cased).
using IniContent = std::map<QString, std::map<QString, QString>>;

IniContent content(const QByteArray& bytes)
{
    auto ini = platform::IniFile::fromBytes(bytes, platform::IniFile::Encoding::Windows1252);
    IniContent out;
    for (const QString& s : ini->sectionNames()) {
        auto& keys = out[s.toUpper()];
        for (const QString& k : ini->keys(s)) keys[k.toUpper()] = ini->string(s, k, QString());
    }
    return out;
}

struct KorvoSend : DevconfigFixture
{
    CardFixture cards;
    CardDir card {"send"};
    QString root, head, conf;
    std::unique_ptr<Page> page;

    void SetUp() override
    {
        DevconfigFixture::SetUp();
        root = card.path();
        ASSERT_FALSE(root.isEmpty());
        ASSERT_TRUE(QDir(root).mkpath("DSS"));
        ASSERT_TRUE(QDir(root).mkpath("SYSTEM"));
        head = root + "/SYSTEM/DssHead.bin";
        conf = root + "/SYSTEM/HVConf.ini";
        cards.setMounts({{root, 7}});
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
        CDssFileHeader f;
        ASSERT_EQ(f.SaveAs(head, true), 0);
        ASSERT_EQ(f.Close(true), 0);
        ASSERT_TRUE(testsupport::writeFile(conf, "[DEVICE]\r\nVERSION=0611;12;2.31;1.2\r\nVOLUME=5\r\n"));
    }
    void TearDown() override
    {
        page.reset();
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);
        devconfigApp().RemoveTempCopies();
        C::SetPathMMC(QString());
        devconfigApp().CheckMmc(true, false);
        CMMCContainerEx::SetPauseFunction(nullptr);
        DevconfigFixture::TearDown();
    }

    // Author n with a profile of its own ("VOLUME" = n + 10) unless told otherwise.
    void author(int n, const C::CAuthor& a, bool profile = true)
    {
        ASSERT_TRUE(C::AuthorToIni(n, a, head, conf, false)) << n;
        if (n == 0 || !profile) return;
        C::CAuthorData d;
        d.m_mapProperties.insert("VOLUME", QString::number(n + 10));
        d.m_strSection = QStringLiteral("USER%1").arg(n + 1);
        ASSERT_TRUE(C::DataToIni(conf, d));
    }
    // A card anew with three authors (the first standard), its page open.
    void freshCardOfThreeAuthors()
    {
        TearDown();
        SetUp();
        author(0, makeAuthor("JM", kJuergen));
        author(1, makeAuthor("AB", "Anna Berg"));
        author(2, makeAuthor("HM", "Hugo Max"));
        open();
    }
    void open()
    {
        C::SetPathMMC(root);
        ASSERT_TRUE(devconfigApp().CheckMmc(true, false));
        page = std::make_unique<Page>(&devconfigApp());
        ASSERT_TRUE(page->CreatePage());
        ASSERT_EQ(page->LastLoadResult(), Page::LOAD_OK);
    }
    CXListCtrl& list(int i) { return page->m_Descr[size_t(i)].m_List; }
    int row(int i, const QString& text) { return page->m_Descr[size_t(i)].GetItem(text); }
    void select(int i, const QString& text)
    {
        const int r = row(i, text);
        ASSERT_GE(r, 0) << qPrintable(text);
        CKorvoListDescr::SelectRow(list(i), r);
    }
    void makeStandard(const QString& text)
    {
        select(0, text);
        page->OnMakeStandard(0);
        ASSERT_EQ(page->m_Descr[0].GetStandardItemText(), text);
    }
    void remove(const QString& text)
    {
        const int r = row(0, text);
        ASSERT_GE(r, 0) << qPrintable(text);
        CKorvoListDescr::SelectRow(list(0), r);
        page->OnDelete(0);
    }
    void add(const QString& name)
    {
        QComboBox* box = qobject_cast<QComboBox*>(page->GetDlgItem(Page::IDC_COMBO_AUTOR));
        const int at = box->findText(name);
        ASSERT_GT(at, 0) << qPrintable(name);
        box->setCurrentIndex(at);
        emit box->activated(at);
    }
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < list(0).GetItemCount(); ++r) out << list(0).GetItemText(r, 0);
        return out;
    }
    IniContent cardIni() { return content(readFile(conf)); }
    // AUTHORLIST NAME1, NAME2 ... up to the first gap.
    QStringList authorList()
    {
        const IniContent c = cardIni();
        QStringList out;
        const auto it = c.find("AUTHORLIST");
        if (it == c.end()) return out;
        for (int n = 1; it->second.count(QStringLiteral("NAME%1").arg(n)); ++n)
            out << it->second.at(QStringLiteral("NAME%1").arg(n));
        return out;
    }
    QString value(const QString& section, const QString& key)
    {
        const IniContent c = cardIni();
        const auto s = c.find(section);
        if (s == c.end()) return QStringLiteral("<no section>");
        const auto k = s->second.find(key);
        return k == s->second.end() ? QStringLiteral("<no key>") : k->second;
    }
    QStringList userSections()
    {
        QStringList out;
        for (const auto& [s, keys] : cardIni())
            if (s.startsWith("USER")) out << s;
        return out;
    }
    QString headerAuthor() { return headerFields().value(0); }
    // Author, typist, group, work type and priority of the header file.
    QStringList headerFields()
    {
        CDssFileHeader f;
        if (f.Open(head, false) != 0) return {QStringLiteral("<unreadable>")};
        CDssHeader& h = f.GetHeader();
        const QStringList out {h.GetAuthor(), h.GetTypist(), h.Block2().GetGroup(), h.Block2().GetWorkType(),
            QString::number(h.GetPriority())};
        f.Close(false);
        return out;
    }
    QStringList warnings() const
    {
        QStringList out;
        for (const platform::Prompt& p : sink.prompts()) out << p.text;
        return out;
    }
    // The one warning shown is message id (its text up to the first insert), with the inserts given.
    bool warnedOnly(unsigned id, const QString& insert = QString()) const
    {
        const QStringList shown = warnings();
        const QString text = Utils::LoadStringA(id);
        return shown.size() == 1 && shown[0].startsWith(text.section("%1", 0, 0))
            && (insert.isEmpty() || shown[0].contains(insert));
    }
    // The card's two files and the copies, byte for byte.
    QList<QByteArray> snapshot()
    {
        QList<QByteArray> out {readFile(head), readFile(conf)};
        for (const QString& copy : devconfigApp().TempCopies()) out << readFile(copy);
        return out;
    }
};

// ---- the author order on the card ----

TEST_F(KorvoSend, AuthorsGoToTheCardInOrderWithTheirProfiles)
{
    struct Case
    {
        const char* what;
        std::function<void(KorvoSend&)> card; // the card as found
        std::function<void(KorvoSend&)> edit; // the administrator's changes
        QStringList authors; // AUTHORLIST after the send, with "@n" for the list row n
        QStringList profiles; // "USERn=VOLUME" after the send
    };
    const QString dict = "DICT,DICT";
    const QString jm = kJuergen + ",JM";
    const Case cases[] = {
        {"a standard author and the placeholder", [](KorvoSend& t) { t.author(0, makeAuthor("JM", kJuergen)); },
            [](KorvoSend&) {}, {jm, dict}, {"USER2=<no key>"}},
        {"an author with a profile goes before one without, the rest in list order",
            [](KorvoSend& t) {
                t.author(0, makeAuthor("JM", kJuergen));
                t.author(1, makeAuthor("AB", "Anna Berg"));
                // Listed, without a profile section.
                t.author(2, makeAuthor("HM", "Hugo Max"));
                ASSERT_TRUE(C::EraseSection("USER3", t.conf, true));
            },
            [](KorvoSend&) {}, {jm, "Anna Berg,AB", "@", "@"}, {"USER2=11", "USER3=<no key>", "USER4=<no key>"}},
        {"removed authors take their profiles along and the rest close up",
            [](KorvoSend& t) {
                t.author(0, makeAuthor("JM", kJuergen));
                t.author(1, makeAuthor("AB", "Anna Berg"));
                t.author(2, makeAuthor("HM", "Hugo Max"));
                t.author(3, makeAuthor("OL", "Office [Legal]"));
                t.author(4, makeAuthor("DICT", "DICT"), false);
            },
            [](KorvoSend& t) {
                t.remove("Anna Berg");
                t.remove("Hugo Max");
            },
            {jm, "Office [Legal],OL", dict}, {"USER2=13", "USER3=<no key>"}},
        {"a card whose profiles have gaps and high numbers",
            [](KorvoSend& t) {
                t.author(0, makeAuthor("JM", kJuergen));
                t.author(1, makeAuthor("AB", "Anna Berg"));
                t.author(2, makeAuthor("DICT", "DICT"), false);
                // A profile of nobody, far above the authors.
                C::CAuthorData stray;
                stray.m_mapProperties.insert("VOLUME", "99");
                stray.m_strSection = "USER9";
                ASSERT_TRUE(C::DataToIni(t.conf, stray));
            },
            [](KorvoSend&) {}, {jm, "Anna Berg,AB", dict}, {"USER2=11", "USER3=<no key>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.card(*this);
        open();
        c.edit(*this);
        const QStringList shown = rows();
        const int standard = page->m_Descr[0].GetStandardItem();
        EXPECT_TRUE(page->OnDoSend(true));
        EXPECT_TRUE(warnings().isEmpty());
        // "@" stands for the remaining rows in list order.
        QStringList rest;
        for (int r = 0; r < shown.size(); ++r)
            if (r != standard) rest << shown[r];
        for (const QString& e : c.authors) rest.removeAll(e.section(u',', 0, 0));
        const QStringList written = authorList();
        ASSERT_EQ(written.size(), c.authors.size()) << qPrintable(written.join(" | "));
        for (int i = 0; i < c.authors.size(); ++i) {
            if (c.authors[i] == "@") {
                EXPECT_EQ(written[i].section(u',', 0, 0), rest.takeFirst().remove('[').remove(']'))
                    << i << ": " << qPrintable(written.join(" | "));
                continue;
            }
            EXPECT_EQ(written[i], c.authors[i]) << i << ": " << qPrintable(written.join(" | "));
        }
        QStringList profiles;
        for (const QString& p : c.profiles)
            profiles << p.section('=', 0, 0) + "=" + value(p.section('=', 0, 0), "VOLUME");
        EXPECT_EQ(profiles, c.profiles) << qPrintable(profiles.join(" "));
        EXPECT_EQ(userSections().size(), c.authors.size() - 1) << qPrintable(userSections().join(" "));
        EXPECT_EQ(headerAuthor(), "JM");
    }
}

// The placeholder made standard: "DICT" is author 0 in the header file, the device profile starts from
// its defaults, and the former standard author keeps its values in a profile of its own.
TEST_F(KorvoSend, ThePlaceholderAsStandardKeepsTheFormerStandardsProfile)
{
    author(0, makeAuthor("JM", kJuergen, "TY", 3));
    author(1, makeAuthor("AB", "Anna Berg"));
    open();
    makeStandard("[DICT]");
    ASSERT_TRUE(page->OnDoSend(true));
    EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));

    EXPECT_EQ(headerAuthor(), "DICT");
    const QStringList names = authorList();
    ASSERT_EQ(names.size(), 3) << qPrintable(names.join(" | "));
    EXPECT_EQ(names[0], "DICT,DICT");
    EXPECT_EQ(names[1], "Anna Berg,AB");
    EXPECT_EQ(names[2], kJuergen + ",JM");
    EXPECT_EQ(value("USER2", "VOLUME"), "11");
    EXPECT_EQ(value("USER3", "VOLUME"), "5") << "the former standard's values";
    EXPECT_EQ(value("USER3", "TPSEL"), "TY");
    EXPECT_EQ(value("DEVICE", "VERSION"), "0611;12;2.31;1.2") << "read-only keys stay";
    EXPECT_NE(value("DEVICE", "VOLUME"), "5") << "the device profile starts from its defaults";
    EXPECT_EQ(userSections(), (QStringList {"USER2", "USER3"}));

    // Read back, the page shows the same list, and a second send changes nothing.
    EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), "[DICT]");
    const IniContent once = cardIni();
    ASSERT_TRUE(page->OnDoSend(true));
    EXPECT_EQ(cardIni(), once);
}

// An author removed and added again, and a card that files two profiles under one author's name: every
// row is written once.
TEST_F(KorvoSend, EveryRowIsWrittenOnce)
{
    author(0, makeAuthor("JM", kJuergen));
    author(1, makeAuthor("AB", "Anna Berg"));
    author(2, makeAuthor("AB", "Anna Berg"));
    author(3, makeAuthor("HM", "Hugo Max"));
    open();
    ASSERT_EQ(page->m_mapAuthorData.size(), 4) << "two profiles under one name";
    for (int round = 0; round < 2; ++round) {
        remove("Hugo Max");
        add("Hugo Max");
    }
    ASSERT_TRUE(page->OnDoSend(true));
    const QStringList names = authorList();
    EXPECT_EQ(names.count("Anna Berg,AB"), 1) << qPrintable(names.join(" | "));
    EXPECT_EQ(names.count("Hugo Max,HM"), 1) << qPrintable(names.join(" | "));
    EXPECT_EQ(names.size(), 4) << qPrintable(names.join(" | ")); // with the placeholder
    EXPECT_EQ(value("USER2", "VOLUME"), "11");
    EXPECT_EQ(value("USER3", "VOLUME"), "13") << "Hugo Max keeps his profile";
    EXPECT_EQ(userSections().size(), 3);
}

// Eleven authors (profiles up to USER11, which a map orders before USER2) and a send without a change:
// the card's configuration keeps its sections, keys and values, the header its author fields.
TEST_F(KorvoSend, ASendWithoutAChangeLeavesTheCardAsItWas)
{
    author(0, makeAuthor("JM", kJuergen, "TY", 3));
    for (int n = 1; n <= 10; ++n)
        author(n, makeAuthor(QStringLiteral("A%1").arg(n), QString::fromUtf8("Autorin %1 \u00e4").arg(n)));
    author(11, makeAuthor("DICT", "DICT"));
    ASSERT_TRUE(C::WriteSectionOfEntries("TYPISTLIST", CFiles {QString::fromUtf8("Tina Y\u00fcksel,TY")}, conf, true));
    ASSERT_TRUE(C::WriteSectionOfEntries("WORK_TYPE", CFiles {"Brief", "Bericht"}, conf, true));
    ASSERT_TRUE(C::WriteSectionOfEntries("GROUP", CFiles {"Vertrieb"}, conf, true));
    // What a first send makes of a card written by hand is its own form; from then on a send keeps it.
    open();
    ASSERT_TRUE(page->OnDoSend(true));
    const IniContent before = cardIni();
    const QStringList header = headerFields();
    ASSERT_EQ(authorList().size(), 12);
    EXPECT_EQ(value("USER10", "VOLUME"), "19");
    EXPECT_EQ(value("USER11", "VOLUME"), "20");
    EXPECT_EQ(authorList()[9], QString::fromUtf8("Autorin 9 \u00e4,A9"));
    EXPECT_EQ(authorList()[10], QString::fromUtf8("Autorin 10 \u00e4,A10"));
    EXPECT_TRUE(readFile(conf).contains("Autorin 10 \xe4,A10")) << "Windows-1252 on the card";

    page.reset();
    devconfigApp().RemoveTempCopies();
    open();
    ASSERT_TRUE(page->OnDoSend(true));
    EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
    EXPECT_EQ(cardIni(), before);
    EXPECT_EQ(headerFields(), header);
    EXPECT_EQ(header.value(0), "JM");
}

// A workstation without the password store's keys reads no author's password from the users' records; the
// send gives the card each one as stored, not an empty one.
TEST_F(KorvoSend, AWorkstationWithoutTheStoresKeysSendsTheAuthorsPasswordsAsStored)
{
    QString stored;
    ASSERT_TRUE(CGData::EncryptPassword("ab-pw", stored, 1));
    const QString usersIni = dir.file("Users.ini");
    QByteArray users = testsupport::readFile(usersIni);
    users.replace("IDENT=AB\r\n", "IDENT=AB\r\nPWD_DEFAULT1=" + stored.toLatin1() + "\r\n");
    ASSERT_TRUE(testsupport::writeFile(usersIni, users));
    author(0, makeAuthor("JM", kJuergen));
    author(1, makeAuthor("AB", "Anna Berg"));
    testsupport::EnvGuard keyless;
    keyless.set("ZURUZI_REGISTRY_MACHINE", dir.file("empty.reg").toLocal8Bit());
    ASSERT_TRUE(devconfigApp().loadUsers(usersIni, dir.file("Select.ini")));
    open();
    ASSERT_TRUE(page->OnDoSend(true));
    EXPECT_EQ(authorList().value(1), "Anna Berg,AB");
    EXPECT_EQ(value("USER2", "PWD_DEFAULT1"), stored);
}

// A typist who is no user keeps the name and address the card gave; one who is a user gets the user's.
TEST_F(KorvoSend, TypistsFromTheUsersAndFromTheCard)
{
    author(0, makeAuthor("JM", kJuergen, "KK"));
    ASSERT_TRUE(C::WriteTypistSect({{"KK", kKuehn, "kk@example.org"}, {{"TZ", {"TZ", "Old Name", "old@x"}}}}, conf));
    open();
    ASSERT_TRUE(page->OnDoSend(true));
    const QByteArray bytes = readFile(conf);
    EXPECT_EQ(value("TYPISTLIST", "NAME1"), kKuehn + ",KK") << bytes.constData();
    EXPECT_EQ(value("TYPISTLIST", "SMTP_ADDR1"), "kk@example.org");
    EXPECT_EQ(value("TYPISTLIST", "NAME2"), "Theo Zorn,TZ") << "a user's own name";
    EXPECT_TRUE(bytes.contains("Karl K\xfchn,KK"));
}

// ---- failures: nothing half written reaches the copies or the card ----

TEST_F(KorvoSend, WithoutAWritableCardNothingIsSentAndTheAdministratorIsTold)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    author(0, makeAuthor("JM", kJuergen));
    open();
    const QByteArray conf0 = readFile(conf);
    for (const bool card : {false, true}) {
        sink.clear();
        if (card) {
            C::SetPathMMC(root);
            ASSERT_TRUE(devconfigApp().CheckMmc(true, false));
            ASSERT_TRUE(QFile::setPermissions(conf, QFile::ReadOwner));
        } else {
            C::SetPathMMC(QString());
            devconfigApp().CheckMmc(true, false);
        }
        EXPECT_FALSE(page->OnDoSend(true));
        EXPECT_TRUE(warnedOnly(Page::IDS_NO_CARD_TO_SEND)) << qPrintable(warnings().join("\n"));
    }
    QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readFile(conf), conf0);
}

TEST_F(KorvoSend, AFailedWriteLeavesTheCopiesAndTheCardAsTheyWere)
{
    struct Case
    {
        const char* what;
        std::function<std::function<void()>(KorvoSend&)> breakIt; // answers how to mend it
        QString step;
    };
    const Case cases[] = {
        {"a header copy that cannot be written",
            [](KorvoSend&) {
                // A folder in its place: no permission bit the superuser could pass over.
                const QString copy = devconfigApp().TempCopies()[0];
                EXPECT_TRUE(QFile::rename(copy, copy + ".away"));
                EXPECT_TRUE(QDir().mkdir(copy));
                return std::function<void()>([copy] {
                    QDir().rmdir(copy);
                    QFile::rename(copy + ".away", copy);
                });
            },
            "DssHead.bin"},
        {"the configuration copy locked by another program",
            [](KorvoSend& t) {
                const QString lock = devconfigApp().TempCopies()[1] + ".lck";
                auto holder = std::make_shared<QProcess>();
                holder->start("flock", {lock, "sleep", "30"});
                EXPECT_TRUE(holder->waitForStarted());
                while (!QFileInfo::exists(lock)) QThread::msleep(10);
                platform::SharedTextFile::setLockTimeout(200);
                return std::function<void()>([holder, lock] {
                    platform::SharedTextFile::setLockTimeout(60000);
                    holder->kill();
                    holder->waitForFinished();
                    QFile::remove(lock);
                });
            },
            "HVConf.ini"},
        {"a work type the file cannot hold",
            [](KorvoSend& t) {
                t.page->m_Descr[Page::L_DIKTATART].AddItemRaw("Brief\r\n[DEVICE]", false);
                return std::function<void()>([&t] {
                    t.page->m_Descr[Page::L_DIKTATART].DeleteItem(t.row(Page::L_DIKTATART, "Brief\r\n[DEVICE]"));
                });
            },
            "WORK_TYPE"},
        {"a group outside the card's code page",
            [](KorvoSend& t) {
                t.page->m_Descr[Page::L_GRUPPE].AddItemRaw(QString::fromUtf8("Zg\u0142oszenia"), false);
                return std::function<void()>([&t] {
                    t.page->m_Descr[Page::L_GRUPPE].DeleteItem(
                        t.row(Page::L_GRUPPE, QString::fromUtf8("Zg\u0142oszenia")));
                });
            },
            "GROUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCardOfThreeAuthors();
        remove("Anna Berg");
        makeStandard("Hugo Max");
        const auto mapBefore = page->m_mapAuthorData.keys();
        const QStringList shown = rows();
        const std::function<void()> mend = c.breakIt(*this);
        const QList<QByteArray> before = snapshot();
        EXPECT_FALSE(page->OnDoSend(true));
        EXPECT_TRUE(warnedOnly(Page::IDS_SEND_STEP_FAILED, c.step)) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(page->m_mapAuthorData.keys(), mapBefore);
        EXPECT_EQ(rows(), shown) << "the page keeps the edits";
        mend();
        sink.clear();
        // Mended, the same edits go through.
        EXPECT_TRUE(page->OnDoSend(true));
        EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(headerAuthor(), "HM");
        EXPECT_FALSE(authorList().contains("Anna Berg,AB"));
    }
}

// A copy onto the card that fails: the card keeps its files, the copies stay, and the next send brings them.
TEST_F(KorvoSend, AFailedCopyToTheCardIsToldAndTheNextSendSucceeds)
{
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "the card pulled after the data was written" : "a write error on the card");
        TearDown();
        SetUp();
        author(0, makeAuthor("JM", kJuergen));
        author(1, makeAuthor("AB", "Anna Berg"));
        open();
        makeStandard("Anna Berg");
        const QByteArray head0 = readFile(head), conf0 = readFile(conf);
        if (pulled)
            FileFncTesting::SetStepHook([this](const char* step, const QString&) {
                if (QByteArray(step) == "data flushed") cards.setMounts({});
            });
        else
            FileFncTesting::SetCopyFaultHook([this](const QString& source, const QString& written) {
                return source.endsWith("HVConf.ini") && testsupport::folderOfWritten(written) == QFileInfo(conf).path()
                    ? EIO
                    : 0;
            });
        EXPECT_FALSE(page->OnDoSend(true));
        FileFncTesting::SetCopyFaultHook(nullptr);
        FileFncTesting::SetStepHook(nullptr);
        EXPECT_TRUE(warnedOnly(Page::IDS_CARD_COPY_FAILED, pulled ? head : conf)) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(readFile(head), head0);
        EXPECT_EQ(readFile(conf), conf0);
        EXPECT_EQ(QDir(root + "/SYSTEM").entryList(QDir::Files).size(), 2) << "no staged file left";
        EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), "Anna Berg") << "the page shows the copies";

        // The card back (the same one): the next send brings the copies.
        cards.setMounts({{root, 7}});
        sink.clear();
        EXPECT_TRUE(page->OnDoSend(true));
        EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(headerAuthor(), "AB");
        EXPECT_EQ(authorList().value(0), "Anna Berg,AB");
    }
}

// The card's files changed after the copies were made (another program, or another recorder's card under
// the same mount point): nothing is overwritten, and the page reads the card anew.
TEST_F(KorvoSend, ACardChangedSinceItWasReadIsNotOverwritten)
{
    for (const bool otherRecorder : {false, true}) {
        SCOPED_TRACE(otherRecorder ? "another recorder's card" : "a change by another program");
        TearDown();
        SetUp();
        author(0, makeAuthor("JM", kJuergen));
        author(1, makeAuthor("AB", "Anna Berg"));
        open();
        remove("Anna Berg");
        if (otherRecorder) {
            CDssFileHeader f;
            ASSERT_EQ(f.Open(head, true), 0);
            f.GetHeader().SetAuthor("HM");
            ASSERT_EQ(f.Commit(true), 0);
            ASSERT_EQ(f.Close(false), 0);
            ASSERT_TRUE(testsupport::writeFile(
                conf, "[DEVICE]\r\nVERSION=0611;99;2.40;1.2\r\n[AUTHORLIST]\r\nNAME1=Hugo Max,HM\r\n"));
        } else {
            ASSERT_TRUE(C::WriteSectionOfEntries("GROUP", CFiles {"Einkauf"}, conf, true));
        }
        const QByteArray head1 = readFile(head), conf1 = readFile(conf);
        EXPECT_FALSE(page->OnDoSend(true));
        EXPECT_TRUE(warnedOnly(Page::IDS_CARD_CHANGED)) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(readFile(head), head1);
        EXPECT_EQ(readFile(conf), conf1);
        // Read anew from the card: what the card holds now.
        if (otherRecorder) {
            EXPECT_EQ(page->m_Descr[0].GetStandardItemText(), "Hugo Max");
            EXPECT_LT(row(0, "Anna Berg"), 0);
        } else {
            EXPECT_GE(row(Page::L_GRUPPE, "Einkauf"), 0);
            EXPECT_GE(row(0, "Anna Berg"), 0) << "the edit not sent is not kept";
        }
        // From the fresh copies a send goes through.
        sink.clear();
        EXPECT_TRUE(page->OnDoSend(true));
        EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
    }
}

// ---- the extended configuration ----

namespace {

// Runs check on the settings sheet once it shows modally, then ends it with OK.
void onSheet(std::function<void(CHvConfPropertySheet&)> check)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        auto* sheet = qobject_cast<CHvConfPropertySheet*>(QApplication::activeModalWidget());
        if (!sheet) return;
        timer->stop();
        timer->deleteLater();
        check(*sheet);
        sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    timer->start();
}

QStringList titles(const CHvConfPropertySheet& sheet)
{
    QStringList out;
    for (int i = 0; i < sheet.GetPageCount(); ++i) out << sheet.GetPage(i)->GetCaption();
    return out;
}

} // namespace

// The button writes the lists into the copies (not to the card) and shows a page for the device and one
// per author, by section number, the device-wide head values handed to every author page.
TEST_F(KorvoSend, TheExtendedConfigurationShowsTheDeviceThenEveryAuthor)
{
    author(0, makeAuthor("JM", kJuergen));
    QStringList expected {kJuergen};
    for (int n = 1; n <= 10; ++n) {
        const QString name = QString::fromUtf8("Autorin %1 \u00e4").arg(n);
        author(n, makeAuthor(QStringLiteral("A%1").arg(n), name));
        expected << name;
    }
    C::CAuthorData silent;
    silent.m_mapSilent = {{"A_HEAD_AUMODE", "1"}, {"A_HEAD_TPMODE", "2"}, {"A_HEAD_WTMODE", "3"},
        {"A_HEAD_GRMODE", "4"}, {"A_MICMUTE", "5"}, {"A_PIN_PUK", "6"}};
    silent.m_strSection = C::DEFAULT_USER;
    ASSERT_TRUE(C::DataToIni(conf, silent));
    open();
    remove("[A3]"); // no user: shown by its ident
    expected.removeAll(QString::fromUtf8("Autorin 3 \u00e4"));
    expected << "DICT"; // the placeholder is written as an author of its own
    const QByteArray card0 = readFile(conf);

    QString caption;
    QStringList shown;
    QList<bool> fromData;
    QList<QStringList> heads;
    onSheet([&](CHvConfPropertySheet& sheet) {
        caption = sheet.windowTitle();
        shown = titles(sheet);
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            auto* p = dynamic_cast<CKorvoConfigDlg*>(sheet.GetPage(i));
            ASSERT_TRUE(p);
            EXPECT_EQ(p->m_strIniPath, devconfigApp().TempCopies()[1]);
            fromData << p->m_bAHeadFromData;
            heads << QStringList {p->m_strAHeadAuMode, p->m_strAHeadTpMode, p->m_strAHeadWtMode, p->m_strAHeadGrMode,
                p->m_strAHeadMicMute, p->m_strAHeadPinPuk};
        }
    });
    qobject_cast<QAbstractButton*>(page->GetDlgItem(Page::IDC_CONFIG_EXTEND))->click();

    EXPECT_EQ(caption,
        Utils::LoadStringA(Page::IDS_CONFIG_CAPTION) + ": " + CConnectedKorvo(root).GetHumanReadableVersionString());
    EXPECT_TRUE(caption.contains("2.31")) << qPrintable(caption);
    EXPECT_EQ(shown, expected) << qPrintable(shown.join(" | "));
    ASSERT_EQ(fromData.size(), expected.size());
    EXPECT_TRUE(fromData[0]);
    for (int i = 1; i < fromData.size(); ++i) {
        EXPECT_FALSE(fromData[i]) << i;
        EXPECT_EQ(heads[i], (QStringList {"1", "2", "3", "4", "5", "6"})) << i;
    }
    EXPECT_EQ(readFile(conf), card0) << "nothing reaches the card before a send";
    EXPECT_FALSE(readFile(devconfigApp().TempCopies()[1]).contains("Autorin 3")) << "the lists are in the copy";
    EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
}

// Pages for every profile of a card another tool wrote with 25 author sections; a profile without an
// author name is "Auto_XXX"; without a device profile the author pages get the texts remembered before.
TEST_F(KorvoSend, ASheetTakesAPageForEveryProfile)
{
    author(0, makeAuthor("JM", kJuergen));
    for (int n = 1; n <= 25; ++n)
        author(n, makeAuthor(QStringLiteral("X%1").arg(n), QStringLiteral("Person %1").arg(n)));
    open();
    C::CDataMap data;
    C::DataFromIni(conf, data);
    ASSERT_EQ(data.size(), 26);
    CHvConfPropertySheet sheet("t", nullptr, 0);
    page->AddPagestoSheet(&sheet, data.take(C::DEFAULT_USER), conf, false);
    for (int n = 2; n <= 26; ++n)
        page->AddPagestoSheet(&sheet, data.value(QStringLiteral("USER%1").arg(n)), conf, true);
    C::CAuthorData unnamed;
    unnamed.m_strSection = "USER27";
    page->AddPagestoSheet(&sheet, unnamed, conf, true);
    ASSERT_EQ(sheet.GetPageCount(), 27);
    const QStringList shown = titles(sheet);
    EXPECT_EQ(shown.value(0), kJuergen);
    EXPECT_EQ(shown.value(9), "Person 9");
    EXPECT_EQ(shown.value(10), "Person 10");
    EXPECT_EQ(shown.value(25), "Person 25");
    EXPECT_EQ(shown.value(26), "Auto_XXX");
    EXPECT_TRUE(sheet.Create());
    EXPECT_EQ(sheet.GetTabControl()->count(), 27);
    sheet.close();

    page->m_strAHeadPinPuk = "7";
    CHvConfPropertySheet second("t", nullptr, 0);
    page->AddPagestoSheet(&second, data.value("USER2"), conf, true);
    EXPECT_EQ(dynamic_cast<CKorvoConfigDlg*>(second.GetPage(0))->m_strAHeadPinPuk, "7");
}

// What the administrator set in the extended configuration survives the next send, also when that send
// changes the standard author or closes up the profiles of a removed author.
TEST_F(KorvoSend, ExtendedSettingsSurviveTheNextSend)
{
    struct Case
    {
        const char* what;
        QString page; // the sheet page whose volume is set to 3
        std::function<void(KorvoSend&)> edit; // the list edit sent afterwards
        QString section; // where the volume of 3 belongs after the send
    };
    const Case cases[] = {
        {"an author's profile closes up after a removal", "Hugo Max", [](KorvoSend& t) { t.remove("Anna Berg"); },
            "USER2"},
        {"the device profile follows the former standard author", kJuergen,
            [](KorvoSend& t) { t.makeStandard("Anna Berg"); }, "USER2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCardOfThreeAuthors();
        const QString volume
            = Utils::LoadStringA(CKorvoProperties::GetNext("VOLUME", KorvoProperty::FirstRowOfKey).UIName());
        bool set = false;
        onSheet([&](CHvConfPropertySheet& sheet) {
            for (int i = 0; i < sheet.GetPageCount(); ++i) {
                if (sheet.GetPage(i)->GetCaption() != c.page) continue;
                sheet.SetActivePage(i);
                auto* p = dynamic_cast<CKorvoConfigDlg*>(sheet.GetPage(i));
                for (CXListCtrl* l : {&p->m_listLockable, &p->m_listPlain})
                    for (int r = 0; r < l->GetItemCount(); ++r)
                        if (l->GetItemText(r, 0) == volume) {
                            l->SetItemText(r, 1, "3");
                            set = true;
                        }
            }
        });
        qobject_cast<QAbstractButton*>(page->GetDlgItem(Page::IDC_CONFIG_EXTEND))->click();
        ASSERT_TRUE(set);
        c.edit(*this);
        EXPECT_TRUE(page->OnDoSend(true));
        EXPECT_TRUE(warnings().isEmpty()) << qPrintable(warnings().join("\n"));
        EXPECT_EQ(value(c.section, "VOLUME"), "3") << qPrintable(QString::fromLatin1(readFile(conf)));
    }
}

} // namespace korvosend
