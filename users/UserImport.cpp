// Taking users over from another workstation's user definition file.
#include "users/UserContainer.h"

#include "base/CGErrBox.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CFileDialogEx.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "users/CUserImportConflictDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

namespace {

constexpr unsigned kMsgOwnFile = 11121;
constexpr unsigned kStrUserFile = 14009;
constexpr unsigned kMsgImportFileMissing = 11057;
constexpr unsigned kMsgNotWritable = 11091;
constexpr unsigned kMsgAddNewUser = 11130;
constexpr unsigned kMsgInvalidIdents = 11177;
constexpr unsigned kMsgSectionTaken = 11178;

QString chooseUserFile()
{
    CFileDialogEx dialog(true, QStringLiteral(".ini"), QStringLiteral("Users.ini"),
        CFileDialogEx::OFN_HIDEREADONLY | CFileDialogEx::OFN_PATHMUSTEXIST | CFileDialogEx::OFN_FILEMUSTEXIST,
        QStringLiteral("*.ini|*.ini||"));
    return dialog.DoModal() == platform::IDOK ? dialog.GetFirstPathName() : QString();
}

// The same file under another name (a link, "..") counts as the same file too.
bool sameFile(const QString& a, const QString& b)
{
    if (Utils::IsSameFileName(a, b)) return true;
    // canonicalFilePath is empty for a path that does not exist, so two missing files would
    // compare equal without the isEmpty test.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Merges record by record, matching on the ident: an unknown one is added, a differing one goes
// through the conflict dialog, an equal one is passed over in silence. Once the file has been gone
// through its path comes back, even if each record was skipped.
QString CUserContainer::ImportUsers(QString path, bool, bool askForNew)
{
    if (path.isEmpty()) {
        path = chooseUserFile();
        if (path.isEmpty()) return {};
    }
    CGErrBox& box = CGErrBox::GetErrBox();
    if (sameFile(path, GetPath())) {
        box.ErrBox(CGErrBox::Error, kMsgOwnFile, {Utils::LoadStringA(kStrUserFile), path});
        return {};
    }
    if (!QFileInfo::exists(path)) {
        box.ErrBox(CGErrBox::Error, kMsgImportFileMissing, {path});
        return {};
    }
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        box.ErrBox(CGErrBox::Error, kMsgNotWritable, {path});
        return {};
    }

    // The file is loaded into a CGUser of its own, so its records stay apart from this container's
    // until UpdateUser or AddUser takes them over.
    CGUser imported;
    imported.Init(path, false, QString(), false);
    const unsigned count = imported.GetUserCount();
    QStringList invalid;
    QStringList refused;
    for (unsigned i = 0; i < count; ++i) {
        const CGUserData* record = imported.GetUserDataByIndex(i);
        if (!record) break;
        const QString ident = record->m_Ident;
        // The file may come by mail: an ident becomes folder and file names here.
        if (ident.isEmpty() || !CGUserData::IsValidIdent(ident)) {
            // Bad idents are collected and shown in one warning after the loop; a record without
            // an ident is listed by its section instead.
            invalid << (ident.isEmpty() ? record->m_Section : ident);
            continue;
        }
        CGUserData* existing = GetUserDataBySearchWhat(ident, SEARCH_IDENT, false);
        if (existing) {
            if (existing->IsVirtualEqual(*record)) continue;
            const CGUserData* me = GetLoggedInUserData();
            const bool own = me && me->m_Ident == ident;
            CUserImportConflictDlg dialog(*existing, *record, own);
            if (dialog.DoModal() != platform::IDOK) continue;
            // The merge works on a copy, so the existing record still holds the old section when
            // it is put back below, and cancelling the dialog leaves the user untouched.
            CGUserData updated(*existing);
            updated.CopyVirtualFrom(dialog.GetUserData());
            // The user keeps its login name: its section is never moved to another name.
            updated.m_Section = existing->m_Section;
            UpdateUser(&updated);
            continue;
        }
        // The label serves both the question and the refusal list: ident "an" with name "Anna"
        // reads "an (Anna)", without a name just "an".
        QString label = ident;
        if (!record->m_Name.isEmpty()) label += QStringLiteral(" (") + record->m_Name + QStringLiteral(")");
        // Without askForNew the test stops at its first half, so new users are added unasked;
        // otherwise any answer but yes skips this record and the loop goes on.
        if (askForNew
            && box.ErrBox(CGErrBox::Question | platform::MB_YESNO, kMsgAddNewUser, {label}) != CGErrBox::IDYES)
            continue;
        CGUserData fresh(&ident);
        fresh.CopyVirtualFrom(*record);
        // A refused user does not stop the import; the labels are reported together at the end.
        if (!AddUser(&fresh)) refused << label;
    }
    if (!invalid.isEmpty()) box.ErrBox(CGErrBox::Warning, kMsgInvalidIdents, {invalid.join(QStringLiteral(", "))});
    if (!refused.isEmpty()) box.ErrBox(CGErrBox::Warning, kMsgSectionTaken, {refused.join(QStringLiteral(", "))});
    return path;
}
