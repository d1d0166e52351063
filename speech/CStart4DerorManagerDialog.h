#pragma once
// Asks whether a transcribed dictation is corrected in the correction client now (Yes), never (No), or
// later (Cancel).
#include "controls/CResizingDialog.h"

#include <QString>

class CStart4DerorManagerDialog : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3088;
    enum { IDC_QUESTION = 1502 };

    CStart4DerorManagerDialog(const QString& dictation, bool available, QWidget* parent = nullptr);

    bool OnInitDialog(bool callBase = true) override;
    // Modal run through the GUI bridge (source "CStart4DerorManagerDialog"): IDYES, IDNO or IDCANCEL.
    int DoModal();
    void OnYes();
    void OnNo();

private:
    QString m_dictation;
    bool m_available;
};
