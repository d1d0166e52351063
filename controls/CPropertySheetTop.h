#pragma once
// A property sheet that stays above all other windows.
#include "controls/CPropertySheet.h"

class CPropertySheetTop : public CPropertySheet
{
    Q_OBJECT
public:
    explicit CPropertySheetTop(QWidget* parent = nullptr);
    CPropertySheetTop(unsigned captionId, QWidget* parent = nullptr, int selectPage = 0);
    CPropertySheetTop(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);

protected:
    bool OnInitDialog() override;
};
