/*
 * Looks up the controls of a page by id and skips ids that are absent or belong to another kind of
 * widget, so that pages can apply enable maps, read check states, set texts and attach handlers
 * without holding widget pointers.
 */
#include "transfer/settings/CSettingsPage.h"

#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "transfer/settings/CSettingsSheet.h"
#include "transfer/settings/SettingsSheetEntry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

void CSettingsPage::EnableItems(const SettingsRules::EnableMap& map) const
{
    // Controls whose id is not in the map keep their current state.
    for (auto it = map.begin(); it != map.end(); ++it) EnableItem(it.key(), it.value());
}

void CSettingsPage::EnableItem(int id, bool on) const
{
    if (QWidget* item = GetDlgItem(id)) item->setEnabled(on);
}

bool CSettingsPage::IsChecked(int id) const
{
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return button && button->isChecked();
}

void CSettingsPage::SetItemText(int id, const QString& text) const
{
    QWidget* item = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(item))
        button->setText(text);
}

void CSettingsPage::OnClicked(int id, std::function<void()> handler)
{
    // clicked is not emitted by setChecked, so filling a page from the settings runs no handler.
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
        connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

bool CSettingsPage::SheetClosing() const
{
    const auto* sheet = qobject_cast<const CSettingsSheet*>(GetParentSheet());
    return sheet && sheet->IsClosing();
}

bool CSettingsPage::ChooseFolder(unsigned titleId, const QString& start, QString& folder) const
{
    QString chosen, relative;
    if (SettingsSheetHooks::ChooseFolder(Utils::LoadStringA(titleId), start, QString(), chosen, relative)
        != platform::IDOK)
        return false;
    // Written only after IDOK, so a cancelled chooser leaves the caller's path as it was.
    folder = chosen;
    return true;
}
