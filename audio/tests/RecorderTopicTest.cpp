// The recorder settings in the three forms: how the record's values show as radios and come back, the
// format switch and what it allows, the index number up to its unsigned limit through the user file, and
// an application with no user container or nobody logged in.
#include "audio/CRecorderCfgUIBase.h"
#include "controls/tests/OpenedTopic.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/LoggedInFixture.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace recorder_topic_test {

using topictest::Opened;

// Two of the answers are plain fields, so a test can change them before it opens a form, while the
// rest are fixed. Login and Logoff are named in the public part so that the tests can call them
// directly.
class Container : public CUserContainer
{
public:
    bool collaboration = true;
    bool recordEndFixed = false;

    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return collaboration; }
    bool IsRecordEndFixed() const override { return recordEndFixed; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QString(); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
    using CGUser::Logoff;
};

// Opening is kept as a function, not as an open form, so each test can first fill the record or
// change the container and then open a fresh form on that state.
struct Form
{
    const char* name;
    std::function<std::unique_ptr<Opened>()> open;
};
const Form kForms[] = {
    {"page", [] { return topictest::openPage<CRecorderCfgPropPage>(); }},
    {"dialog", [] { return topictest::openDialog<CRecorderCfgDialog>(); }},
    {"view", [] { return topictest::openView<CRecorderCfgView>(); }},
};

// The checked radio of each group, in the order codec, start, cover sheet, end, encryption, format, version.
using Radios = std::array<int, 7>;
// One row per group, in the order of Radios. A zero fills the unused places and ends the scan of a
// row, so the ids of a group must stand before it.
constexpr int kGroups[7][5] = {{1242, 1243, 1244, 1245, 0}, {1246, 1247, 1248, 0, 0}, {1249, 1250, 1251, 0, 0},
    {1252, 1253, 1254, 1255, 1256}, {2485, 2487, 2489, 0, 0}, {1258, 1259, 0, 0, 0}, {2794, 2795, 0, 0, 0}};
// Reads one radio id per group from the open form. A group with nothing checked gives -1, which
// the cases use for values that no radio stands for.
Radios radios(const Opened& form)
{
    Radios out {};
    for (int g = 0; g < 7; ++g) {
        out[size_t(g)] = -1;
        for (int i = 0; i < 5 && kGroups[g][i]; ++i)
            if (form.checked(kGroups[g][i])) out[size_t(g)] = kGroups[g][i];
    }
    return out;
}

class RecorderTopic : public userstest::LoggedInFixture<Container>
{
protected:
    void SetUp() override
    {
        OpenLanguage();
        LogInFrom(
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + dir.file("work").toUtf8() + "\r\nREC_INDEX=7\r\n");
    }
    // Gives a reference to the record held in the container, so a test can set values before a
    // form opens and read what a commit wrote back.
    CGUserData& user() { return container.GetUserData(QString()); }
    std::vector<int> shown() const { return sink.messageIds(); }

    platform::RecordingSink sink;
    // Declared after the sink it points to, so it is constructed later and destroyed earlier.
    // Swapping the two would leave the guard with a sink that is already gone.
    platform::SinkGuard answers {&sink};
};

TEST_F(RecorderTopic, TheRecordShowsAndComesBack)
{
    // CODER, REC_INFO1, REC_BEGLEITZ, REC_ENDE, REC_CRYPT, REC_DSS_STD, EncryptionVersion.
    using Record = std::array<int, 7>;
    const struct
    {
        const char* what;
        Record stored;
        Radios shown;
        // Differs from the stored values only in the last case: codec 3 and encryption 2 come back
        // as 0 and format 5 as 2, while the three 9s survive the commit because no radio replaced
        // them.
        Record committed;
    } cases[] = {
        {"pro", {7, 1, 2, 4, 3, 2, 2}, {1245, 1247, 1251, 1256, 2489, 1259, 2795}, {7, 1, 2, 4, 3, 2, 2}},
        {"pro, first choices", {0, 0, 0, 0, 0, 2, 1}, {1242, 1246, 1249, 1252, 2485, 1259, 2794},
            {0, 0, 0, 0, 0, 2, 1}},
        // The standard format keeps the stored codec shown, on a radio it disables.
        {"standard with codec 6", {6, 2, 1, 1, 1, 1, 1}, {1244, 1248, 1250, 1253, 2487, 1258, 2794},
            {6, 2, 1, 1, 1, 1, 1}},
        // Values no radio stands for: mapped ones become the first choice, plain ones stay as stored.
        {"unknown values", {3, 9, 9, 9, 2, 5, 1}, {1242, -1, -1, -1, 2485, 1259, 2794}, {0, 9, 9, 9, 0, 2, 1}},
    };
    // Taken before the first commit, so the comparison after the loops covers all forms and all
    // cases.
    const QByteArray file = testsupport::readFile(usersIni);
    for (const Form& f : kForms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.what);
            // The record is filled anew for every form and case, as the commit of the round before
            // has already written to it.
            user().m_Coder = c.stored[0];
            user().m_RecInfo1 = c.stored[1];
            user().m_RecBegleitz = c.stored[2];
            user().m_RecEnde = c.stored[3];
            user().m_RecCrypt = c.stored[4];
            user().m_RecDssStd = c.stored[5];
            user().m_EncryptionVersion = quint16(c.stored[6]);
            auto form = f.open();
            EXPECT_EQ(radios(*form), c.shown);
            // True only for the standard case with codec 6: its radio 1244 stays checked and yet
            // cannot be chosen.
            if (c.stored[0] == 6 && c.stored[5] == 1) {
                EXPECT_FALSE(form->enabled(1244));
            }
            EXPECT_TRUE(form->checked(1264));
            EXPECT_FALSE(form->enabled(1264));
            form->commit();
            const Record now {user().m_Coder, user().m_RecInfo1, user().m_RecBegleitz, user().m_RecEnde,
                user().m_RecCrypt, user().m_RecDssStd, int(user().m_EncryptionVersion)};
            EXPECT_EQ(now, c.committed);
        }
    }
    EXPECT_EQ(testsupport::readFile(usersIni), file) << "a commit changes the record in memory only";
}

TEST_F(RecorderTopic, SwitchingTheFormat)
{
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        // The sink outlives a form, so without clearing it the second form would also find the
        // message ids of the first in the list checked below.
        sink.clear();
        user().m_Coder = 7;
        user().m_RecCrypt = 3;
        user().m_RecDssStd = 2;
        user().m_EncryptionVersion = 2;
        auto form = f.open();
        // Taken while the pro format is active. The label must differ from it after the switch to
        // standard and match it again after the switch back.
        const QString pro = form->control<QLabel>(2548)->text();
        // The form opened with codec radio 1245 and encryption radio 2489. Standard allows
        // neither, so the choices move to 1243 and 2485, and the other radios of these groups and
        // both version radios are disabled.
        form->click(1258);
        EXPECT_EQ(form->checked(1243), true) << "the fourth codec moves to the second";
        EXPECT_EQ(form->checked(2485), true);
        for (int id : {1244, 1245, 2487, 2489, 2794, 2795}) EXPECT_FALSE(form->enabled(id)) << id;
        EXPECT_NE(form->control<QLabel>(2548)->text(), pro);
        // Going back does not restore the earlier choice: codec 7 was stored and shown as 1245,
        // but the form now stands on 1244, which the commit below stores as 6.
        form->click(1259);
        EXPECT_TRUE(form->checked(1244)) << "pro selects the third codec";
        for (int id : {1244, 1245, 2487, 2489, 2794, 2795}) EXPECT_TRUE(form->enabled(id)) << id;
        EXPECT_EQ(form->control<QLabel>(2548)->text(), pro);
        form->click(2794);
        form->click(2795);
        EXPECT_EQ(shown(), (std::vector<int> {10389, 10388, 10390}));
        form->click(2794);
        form->commit();
        EXPECT_EQ(user().m_Coder, 6);
        EXPECT_EQ(user().m_RecDssStd, 2);
        EXPECT_EQ(user().m_EncryptionVersion, 1);
    }
}

TEST_F(RecorderTopic, WorkstationsWithoutCollaborationOrWithAFixedRecordEnd)
{
    // Both switches are set before a form opens, because the disabled controls are expected right
    // after opening.
    container.collaboration = false;
    container.recordEndFixed = true;
    user().m_RecDssStd = 2;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        auto form = f.open();
        EXPECT_FALSE(form->enabled(2795));
        // In the test above this round trip through standard enables both version radios again.
        // Here 2795 has to stay disabled, so the switch must respect the container's answer as
        // well.
        form->click(1258);
        form->click(1259);
        EXPECT_FALSE(form->enabled(2795)) << "also after switching to pro";
        EXPECT_TRUE(form->enabled(2794));
        // The fixed record end locks the cover sheet and end groups together with 2703 and 2705.
        // The start group stays usable, which the check of 1246 shows.
        for (int id : {2703, 1252, 1253, 1254, 1255, 1256, 2705, 1249, 1250, 1251})
            EXPECT_FALSE(form->enabled(id)) << id;
        EXPECT_TRUE(form->enabled(1246));
    }
}

TEST_F(RecorderTopic, TheIndexNumberKeepsItsWholeRange)
{
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        // Set back for each form, since the round before left 3000000000 in the record and the
        // form must first show 7.
        user().m_RecIndex = 7;
        {
            auto form = f.open();
            EXPECT_EQ(form->text(1257), QStringLiteral("7"));
            form->click(504);
            EXPECT_EQ(form->text(1257), QStringLiteral("1"));
            // 3000000000 lies above 2147483647, the largest signed 32-bit number, but below the
            // unsigned limit 4294967295. A signed conversion anywhere on the way would lose it.
            form->setText(1257, QStringLiteral("3000000000"));
            form->commit();
        }
        EXPECT_EQ(user().m_RecIndex, 3000000000u);
    }
    ASSERT_TRUE(container.CommitUserData());
    // A second container reads the same user file from the start, so the number is checked as it
    // was written and not as it still stands in the first container's memory.
    Container again;
    ASSERT_TRUE(again.CGUser::Init(usersIni, false, QString(), false));
    ASSERT_EQ(again.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(again.GetUserData(QString()).m_RecIndex, 3000000000u);
    // A number beyond what the field can hold keeps the form open and writes nothing.
    auto form = topictest::openDialog<CRecorderCfgDialog>();
    // 99999999999 is above 4294967295, so the commit must refuse it. The record keeps the number
    // from the loop, not a cut or wrapped one.
    form->setText(1257, QStringLiteral("99999999999"));
    form->commit();
    EXPECT_TRUE(form->shown());
    EXPECT_EQ(user().m_RecIndex, 3000000000u);
}

TEST_F(RecorderTopic, NoRecordGivesTheStartValues)
{
    const Radios start {1242, 1246, 1249, 1252, 2485, 1259, 2794};
    // The reference is taken while anna is still logged in. After the logoff the record could not
    // be relied on to be reached through user().
    CGUserData& record = user();
    // Codec 7 would show as radio 1245, so finding 1242 checked proves that the form did not read
    // this record.
    record.m_Coder = 7;
    record.m_RecIndex = 9;
    // No user container at all, then nobody logged in.
    for (bool registered : {false, true}) {
        // The first round registers no container, and the second registers one and then logs off.
        // Both must lead to the same start values.
        users::RegisterUserContainer(registered ? &container : nullptr);
        if (registered) container.Logoff();
        for (const Form& f : kForms) {
            SCOPED_TRACE(std::string(f.name) + (registered ? " logged off" : " no container"));
            auto form = f.open();
            EXPECT_EQ(radios(*form), start);
            form->click(1245);
            form->commit();
        }
    }
    EXPECT_EQ(record.m_Coder, 7);
    EXPECT_EQ(record.m_RecIndex, 9u);
}

} // namespace recorder_topic_test
