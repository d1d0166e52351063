#pragma once
// What the pages of the settings sheet share: the settings they edit (the sheet's copy, not owned) and
// small helpers over the controls of their templates.
#include "controls/CPropertyPage.h"
#include "transfer/settings/SettingsRules.h"

#include <functional>

class CVessikonData;
class QAbstractButton;

class CSettingsPage : public CPropertyPage
{
    Q_OBJECT
public:
    CSettingsPage(CVessikonData* data, unsigned templateId, unsigned captionId = 0)
        : CPropertyPage(templateId, captionId)
        , m_pData(data)
    { }

    CVessikonData* Data() const { return m_pData; }

protected:
    void EnableItems(const SettingsRules::EnableMap& map) const;
    void EnableItem(int id, bool on) const;
    bool IsChecked(int id) const;
    void SetItemText(int id, const QString& text) const;
    // Runs handler when the button (check box, radio button, push button) is clicked by the user.
    void OnClicked(int id, std::function<void()> handler);
    // The folder the user picks in the chooser titled titleId, starting at start; false when none was picked.
    bool ChooseFolder(unsigned titleId, const QString& start, QString& folder) const;
    // True when the sheet that holds the page is taking its pages down.
    bool SheetClosing() const;

    CVessikonData* m_pData;
};
