/*
 * Hands out references to fields of one user record, which Record() picks anew on each call, so a
 * reference kept across a login still points into the earlier record. The extension methods settle
 * the leading dot, and GetDefaultTemplate asks the user container before the user's own setting.
 */
#include "documents/CDefWriteProgData.h"

#include "users/CGUserData.h"
#include "users/UserContainer.h"

CGUserData& CDefWriteProgData::Record()
{
    if (CGUserData* user = AfxGetUserDataPtr()) return *user;
    // Static, so the references returned by the accessors outlive the call.
    static CGUserData own;
    return own;
}

int& CDefWriteProgData::App()
{
    return Record().m_WriteProg;
}

QString& CDefWriteProgData::CustomApp()
{
    return Record().m_DefaultWriteProg;
}

QString& CDefWriteProgData::_Ext()
{
    return Record().m_HigherExt;
}

QString& CDefWriteProgData::UserDefaultTemplate()
{
    return Record().m_TextTemplate;
}

int& CDefWriteProgData::AutoCreate()
{
    return Record().m_CreateTextFile[0];
}

int& CDefWriteProgData::AutoCreateWorkFlow()
{
    return Record().m_CreateTextFile[1];
}

QString& CDefWriteProgData::AutoCreatePath()
{
    return Record().m_CreatePath;
}

int& CDefWriteProgData::CopyClipboard()
{
    return Record().m_CopyToClipboard;
}

int& CDefWriteProgData::TextConversion()
{
    return Record().m_TextConversion;
}

void CDefWriteProgData::SetExt(const QString& ext)
{
    // "txt" is stored as ".txt"; ".txt" goes in unchanged.
    _Ext() = ext.isEmpty() || ext.startsWith(u'.') ? ext : u'.' + ext;
}

QString CDefWriteProgData::GetExtWithDot()
{
    const QString& ext = _Ext();
    // Covers a record filled without SetExt: a plain "rtf" still comes back as ".rtf".
    return ext.isEmpty() || ext.startsWith(u'.') ? ext : u'.' + ext;
}

QString CDefWriteProgData::GetExtWithoutDot()
{
    const QString& ext = _Ext();
    return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

QString CDefWriteProgData::GetDefaultTemplate(const QString& workType)
{
    if (CUserContainer* container = AfxGetUserContainerAppPtr(); container && !workType.isEmpty()) {
        const QString assigned = container->GetDocTemplate(workType);
        if (!assigned.isEmpty()) return assigned;
    }
    return UserDefaultTemplate();
}
