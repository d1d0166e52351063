// The encryption rules of the six events in the three forms: what a record shows, what the buttons for
// all events set, and that a commit changes the record in memory only.
#include "settings/tests/TopicFixture.h"

#include "settings/CCryptionCfgUIBase.h"

#include <array>
#include <functional>

using settingstest::Opened;
using settingstest::TopicFixture;

namespace cryption_topic_test {

constexpr int kRadios[6][4] = {{2478, 2479, 2480, 2481}, {2494, 2496, 2498, 2500}, {2502, 2504, 2505, 2506},
    {2508, 2511, 2512, 2514}, {2515, 2516, 2519, 2521}, {2523, 2524, 2527, 2529}};
enum : int { IDC_ALL_NONE = 2483, IDC_ALL_ENCRYPT = 2488, IDC_ALL_DECRYPT = 2491, IDC_ALL_ASK = 2531 };

using Levels = std::array<int, 6>;

struct CryptionForm
{
    const char* name;
    std::function<std::unique_ptr<Opened>()> open;
};
const CryptionForm kCryptionForms[] = {
    {"page", [] { return settingstest::openPage<CCryptionCfgPropPage>(); }},
    {"dialog", [] { return settingstest::openDialog<CCryptionCfgDlg>(); }},
    {"view", [] { return settingstest::openView<CCryptionCfgView>(); }},
};

// The checked button of each group; -1 for a group with none or more than one.
Levels shown(const Opened& form)
{
    Levels levels {};
    for (int g = 0; g < 6; ++g) {
        levels[size_t(g)] = -1;
        int count = 0;
        for (int l = 0; l < 4; ++l)
            if (form.checked(kRadios[g][l])) {
                levels[size_t(g)] = l;
                ++count;
            }
        if (count != 1) levels[size_t(g)] = -1;
    }
    return levels;
}

class CryptionTopic : public TopicFixture
{
protected:
    std::array<int, 6>& rules() { return container.GetUserData(QString()).m_CryptAction; }
};

// Each stored rule in 0 to 3 is shown; anything else shows no action and is committed as 0.
TEST_F(CryptionTopic, LoadsAndCommitsTheRules)
{
    const struct
    {
        Levels stored, shown;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {{0, 1, 2, 3, 2, 1}, {0, 1, 2, 3, 2, 1}},
        {{7, -1, 3, 4, 1, 0}, {0, 0, 3, 0, 1, 0}},
    };
    const QByteArray file = testsupport::readFile(usersIni);
    for (const CryptionForm& f : kCryptionForms) {
        for (const auto& c : cases) {
            rules() = c.stored;
            auto form = f.open();
            EXPECT_EQ(shown(*form), c.shown) << f.name;
            form->commit();
            EXPECT_EQ(rules(), c.shown) << f.name;
        }
    }
    EXPECT_EQ(testsupport::readFile(usersIni), file) << "the record changes in memory only";
}

TEST_F(CryptionTopic, ButtonsSetEveryEvent)
{
    const struct
    {
        int button, level;
    } cases[] = {{IDC_ALL_ASK, 3}, {IDC_ALL_DECRYPT, 2}, {IDC_ALL_ENCRYPT, 1}, {IDC_ALL_NONE, 0}};
    for (const CryptionForm& f : kCryptionForms) {
        rules() = {1, 2, 3, 0, 1, 2};
        for (const auto& c : cases) {
            auto form = f.open();
            form->click(c.button);
            Levels all;
            all.fill(c.level);
            EXPECT_EQ(shown(*form), all) << f.name << c.button;
            form->commit();
            EXPECT_EQ(rules(), all) << f.name << c.button;
        }
    }
}

// One event changed by its own button; cancel in the dialog keeps the record.
TEST_F(CryptionTopic, OneEventAndCancel)
{
    rules() = {0, 0, 0, 0, 0, 0};
    {
        auto form = settingstest::openDialog<CCryptionCfgDlg>();
        form->click(kRadios[3][2]);
        form->commit();
    }
    EXPECT_EQ(rules(), (Levels {0, 0, 0, 2, 0, 0}));
    auto form = settingstest::openDialog<CCryptionCfgDlg>();
    form->click(IDC_ALL_ASK);
    form->cancel();
    EXPECT_EQ(rules(), (Levels {0, 0, 0, 2, 0, 0}));
}

TEST_F(CryptionTopic, NobodyLoggedIn)
{
    rules() = {3, 3, 3, 3, 3, 3};
    container.Logoff();
    for (const CryptionForm& f : kCryptionForms) {
        auto form = f.open();
        EXPECT_EQ(shown(*form), (Levels {0, 0, 0, 0, 0, 0})) << f.name;
        form->click(IDC_ALL_ENCRYPT);
        form->commit();
    }
    ASSERT_EQ(container.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(rules(), (Levels {3, 3, 3, 3, 3, 3})) << "the record was not changed while logged off";
}

} // namespace cryption_topic_test
