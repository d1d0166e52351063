/*
 * Gives the speech settings pages a checked folder choice, the browse button's icon, and switches
 * that show or enable several controls at once.
 */
#include "speech/SpeechTopicParts.h"

#include "base/CGErrBox.h"
#include "base/UtilsPaths.h"
#include "controls/CButtonEx.h"
#include "controls/CDataExchange.h"
#include "dictfile/DictationChoosers.h"
#include "platform/MessageCodes.h"
#include "speech/SpeechMessages.h"

namespace speech {

namespace {
constexpr unsigned kFolderRefused = 10369;
constexpr unsigned kFolderIcon = 5092;
} // namespace

bool ChooseServerFolder(QString& folder, int accessMode)
{
    // The choice stays in a local until it has passed the access check, so a cancelled or refused
    // one leaves the caller's folder unchanged.
    QString chosen, relative;
    if (dictfile::ChooseFolder(QString(), folder, QString(), chosen, relative) != platform::IDOK) return false;
    // "/srv/in/" becomes "/srv/in"; a backslash counts as a separator too.
    if (chosen.endsWith(u'\\') || chosen.endsWith(u'/')) chosen.chop(1);
    if (!Utils::IsValidDirectory(chosen, accessMode)) {
        CGErrBox& box = CGErrBox::GetErrBox();
        // The details are set first, since the box that follows shows them.
        box.ErrDetails(msg::NoAccess, {chosen});
        box.ErrBox(CGErrBox::Error, kFolderRefused);
        return false;
    }
    folder = chosen;
    return true;
}

void SetBrowseIcon(CButtonEx& button)
{
    button.SetImageSize(QSize(16, 16));
    button.LoadIcons({kFolderIcon, 0, 0, 0, 0, 0, 0, 0});
}

void ShowControls(const QWidget* window, std::initializer_list<int> ids, bool shown)
{
    // Ids without a control in this window are skipped, so one list can serve windows that differ.
    for (int id : ids)
        if (QWidget* w = GetDlgItem(window, id)) w->setVisible(shown);
}

void EnableControls(const QWidget* window, std::initializer_list<int> ids, bool enabled)
{
    // Missing controls are skipped here as well.
    for (int id : ids)
        if (QWidget* w = GetDlgItem(window, id)) w->setEnabled(enabled);
}

} // namespace speech
