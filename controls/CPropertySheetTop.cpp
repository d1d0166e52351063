#include "controls/CPropertySheetTop.h"

CPropertySheetTop::CPropertySheetTop(QWidget* parent)
    : CPropertySheet(parent)
{ }

CPropertySheetTop::CPropertySheetTop(unsigned captionId, QWidget* parent, int selectPage)
    : CPropertySheet(captionId, parent, selectPage)
{ }

CPropertySheetTop::CPropertySheetTop(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage)
{ }

bool CPropertySheetTop::OnInitDialog()
{
    const bool result = CPropertySheet::OnInitDialog();
    // Set before the window is shown: changing the flags of a shown window hides it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return result;
}
