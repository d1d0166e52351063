#pragma once
// What happens to a dictation's encryption at each of six events, for the logged-in user: nothing,
// encrypt, decrypt or ask each time. The topic changes the record in memory; the user container writes it
// when the application ends.
#include "controls/topics/CUIBase.h"
#include "users/UserContainer.h"

#include <array>

class CCryptionCfgTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 4005,
        IDC_ALL_NONE = 2483,
        IDC_ALL_ENCRYPT = 2488,
        IDC_ALL_DECRYPT = 2491,
        IDC_ALL_ASK = 2531,
        kEvents = 6,
        kLevels = 4, // 0 no action, 1 encrypt, 2 decrypt, 3 ask
    };

    struct Group
    {
        std::array<int, kLevels> ids;
        int level = 0;
    };
    std::array<Group, kEvents> m_Groups {{
        {{2478, 2479, 2480, 2481}},
        {{2494, 2496, 2498, 2500}},
        {{2502, 2504, 2505, 2506}},
        {{2508, 2511, 2512, 2514}},
        {{2515, 2516, 2519, 2521}},
        {{2523, 2524, 2527, 2529}},
    }};

    bool Commit() override
    {
        if (CGUserData* user = AfxGetUserDataPtr()) {
            for (int i = 0; i < kEvents; ++i) user->m_CryptAction[size_t(i)] = ValidLevel(m_Groups[size_t(i)].level);
        }
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        for (Group& group : m_Groups) DDX_Radio(pDX, group.ids[0], group.level);
    }

    // Without a logged-in user every group shows no action.
    void Load() override
    {
        for (Group& group : m_Groups) group.level = 0;
        if (const CGUserData* user = AfxGetUserDataPtr()) {
            for (int i = 0; i < kEvents; ++i) {
                const int stored = user->m_CryptAction[size_t(i)];
                if (stored >= 0 && stored < kLevels) m_Groups[size_t(i)].level = stored;
            }
        }
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_ALL_NONE, &CCryptionCfgTopic::OnAllNone);
        OnCommand(IDC_ALL_ENCRYPT, &CCryptionCfgTopic::OnAllEncrypt);
        OnCommand(IDC_ALL_DECRYPT, &CCryptionCfgTopic::OnAllDecrypt);
        OnCommand(IDC_ALL_ASK, &CCryptionCfgTopic::OnAllAsk);
    }

private:
    static int ValidLevel(int level) { return level >= 0 && level < kLevels ? level : 0; }
    void SetAll(int level)
    {
        for (Group& group : m_Groups) group.level = level;
        UpdateData(false);
    }
    void OnAllNone() { SetAll(0); }
    void OnAllEncrypt() { SetAll(1); }
    void OnAllDecrypt() { SetAll(2); }
    void OnAllAsk() { SetAll(3); }
};

template<class T> using CCryptionCfgUIBase = topics::Form<T, CCryptionCfgTopic>;

class CCryptionCfgPropPage : public CCryptionCfgUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CCryptionCfgDlg : public CCryptionCfgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CCryptionCfgView : public CCryptionCfgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CCryptionCfgView() { }
};
