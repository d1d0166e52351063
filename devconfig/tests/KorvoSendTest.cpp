// Sending a recorder's lists to its card and opening its extended configuration, offscreen, on a card
// folder that lies on a file system of its own (tmpfs when there is one), listed in the test's own mount
// table, with files in Windows-1252 holding accented names.
#include "base/CopyEngine.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainerEx.h"
#include "cards/tests/CardFixture.h"
#include "controls/topics/CHvConfPropertySheet.h"
#include "devconfig/CBegleitzettelCfgViewAdmin.h"
#include "devconfig/CKorvoConfigDlg.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "dictfile/DictationHeader.h"
#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"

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
#include <functional>
#include <map>

namespace korvosend {

using Page = CBegleitzettelCfgViewAdmin;
using C = CMMCContainer;
using testsupport::readFile;

const QString kJuergen = QString::fromUtf8("J\u00fcrgen M\u00fcller");
const QString kKuehn = QString::fromUtf8("Karl K\u00fchn");

// A card folder on a file system of its own.
class CardDir
{
public:
    CardDir()
    {
        QByteArray templ
            = QFileInfo("/dev/shm").isWritable() ? "/dev/shm/zuruzi-send-XXXXXX" : "/tmp/zuruzi-send-XXXXXX";
        if (mkdtemp(templ.data())) m_path = QString::fromLocal8Bit(templ);
    }
    ~CardDir()
    {
        if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
    }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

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
    CardDir card;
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
        select(0, text);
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
    QString headerAuthor()
    {
        CDssFileHeader f;
        if (f.Open(head, false) != 0) return QStringLiteral("<unreadable>");
        const QString a = f.GetHeader().GetAuthor();
        f.Close(false);
        return a;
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

} // namespace korvosend
