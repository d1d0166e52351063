/*
 * Owns the descriptors of a dialog's lists and connects them with the KorvoLists functions, which
 * do the conversions. Dialogs reach a descriptor by index or combo box id; row transfers hand
 * KorvoLists a view of the descriptors together with the application's user and card containers.
 * Those containers are fetched anew for each call rather than stored.
 */
#include "devconfig/CKorvoConfig.h"

#include "cards/CMMCContainerEx.h"
#include "users/UserContainer.h"

namespace {

CMMCContainer* cardContainer()
{
    return AfxGetMMCContainerExAppPtr();
}

// The SYSTEM folder is asked for first; without it there is no file name to give, and the result
// is empty.
QString cardFile(CMMCContainer::MMC_FILES file)
{
    const CMMCContainer* c = cardContainer();
    if (!c || c->GetMMCDir(CMMCContainer::MMC_SYSTEM, true, true).isEmpty()) return QString();
    return c->GetMMCFile(file, true, true);
}

} // namespace

QString GetDssHeadFileName()
{
    return cardFile(CMMCContainer::MMC_DSSHEAD);
}

QString GetMMCConfIni()
{
    return cardFile(CMMCContainer::MMC_HVCONF);
}

CKorvoConfig::CDESCR::CDESCR()
    : CKorvoListDescr(Options {true, false})
{ }

CKorvoConfig::CKorvoConfig(int numFields)
    : m_nNumFields(qMax(1, numFields))
{
    for (int i = 0; i < m_nNumFields; ++i) m_pDescr.push_back(std::make_unique<CDESCR>());
}

CKorvoConfig::~CKorvoConfig() = default;

// Out-of-range indexes are clamped: with two fields, DESCR(5) gives descriptor 1. The call also
// makes that index the current one, so even a mere read changes Current().
CKorvoConfig::CDESCR& CKorvoConfig::DESCR(int index)
{
    m_nCurrent = qBound(0, index, m_nNumFields - 1);
    return *m_pDescr[size_t(m_nCurrent)];
}

// An unknown id gives the second descriptor, or the first when there is only one, so the reference
// is always valid. Unlike DESCR, this leaves the current index alone.
CKorvoConfig::CDESCR& CKorvoConfig::GetByBoxID(unsigned boxId)
{
    for (auto& d : m_pDescr)
        if (d->m_nIdBox == boxId) return *d;
    return *m_pDescr[m_nNumFields > 1 ? 1 : 0];
}

KorvoLists::AuthorLists CKorvoConfig::authorLists() const
{
    KorvoLists::AuthorLists view {};
    // The view has four slots, and the last descriptor fills those left over: two fields give 0,
    // 1, 1, 1. The pointers are borrowed and must not outlive this object.
    for (int i = 0; i < 4; ++i) view.lists[i] = m_pDescr[size_t(qMin(i, m_nNumFields - 1))].get();
    view.users = AfxGetUserContainerAppPtr();
    view.cache = cardContainer();
    // Lets KorvoLists move the current index even from a const method such as UserFromUI.
    view.current = const_cast<int*>(&m_nCurrent);
    return view;
}

bool CKorvoConfig::UserToUI(int row, const CMMCContainer::CAuthor& author, bool authorOnly)
{
    if (m_nNumFields < 4) return false;
    return KorvoLists::UserToUI(authorLists(), row, author, authorOnly);
}

bool CKorvoConfig::UserFromUI(int row, CMMCContainer::CAuthor& author) const
{
    if (m_nNumFields < 4) {
        // Reset, so that a caller who ignores the result does not go on with an older author's
        // values.
        author.Reset();
        return false;
    }
    return KorvoLists::UserFromUI(authorLists(), row, author);
}

int CKorvoConfig::FillPrioArray(QStringList& choices, const QString& ident, int prio) const
{
    return KorvoLists::FillPrioArray(AfxGetUserContainerAppPtr(), choices, ident, prio);
}

QString CKorvoConfig::_Ini2Display(const QString& text)
{
    return KorvoLists::Ini2Display(text);
}

QString CKorvoConfig::_Display2Ini(const QString& text)
{
    return KorvoLists::Display2Ini(text);
}

QString CKorvoConfig::_Ini2AuthorDisplay(const QString& entry)
{
    return KorvoLists::Ini2UserDisplay(AfxGetUserContainerAppPtr(), cardContainer(), entry, true);
}

QString CKorvoConfig::_Ini2TypistDisplay(const QString& entry)
{
    return KorvoLists::Ini2UserDisplay(AfxGetUserContainerAppPtr(), cardContainer(), entry, false);
}

QString CKorvoConfig::_UserDisplay2Ini(const QString& shown)
{
    return KorvoLists::UserDisplay2Ini(AfxGetUserContainerAppPtr(), cardContainer(), shown);
}

QString CKorvoConfig::_UserDisplay2Ident(const QString& shown)
{
    return KorvoLists::UserDisplay2Ident(AfxGetUserContainerAppPtr(), shown);
}

QString CKorvoConfig::_UserDisplay2Name(const QString& shown)
{
    return KorvoLists::UserDisplay2Name(AfxGetUserContainerAppPtr(), cardContainer(), shown);
}

QString CKorvoConfig::GetStandardString()
{
    return KorvoLists::StandardString();
}
