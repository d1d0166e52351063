/*
 * Pages append "caption:event" to a string list that can be shared, so one list shows the order of
 * calls across several pages. The refuse flags make a page turn down a step, and since the entry
 * is written before the flag is read, refused calls are recorded too.
 */
#pragma once
// Pages for the sheet tests: they count their notifications and can refuse to be left or applied.
#include "controls/CPropertyPage.h"

#include <QLineEdit>
#include <QStringList>
#include <QVBoxLayout>

class RecordingPage : public CPropertyPage
{
public:
    explicit RecordingPage(const QString& caption, QStringList* log = nullptr, unsigned templateId = 0)
        : CPropertyPage(templateId)
        , m_log(log)
        , m_name(caption)
    {
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = caption;
        if (templateId == 0) {
            setMinimumSize(200, 120);
            auto* layout = new QVBoxLayout(this);
            edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("1000"));
            layout->addWidget(edit);
        }
    }

    bool OnInitDialog() override
    {
        note(QStringLiteral("init"));
        return CPropertyPage::OnInitDialog();
    }
    bool OnSetActive() override
    {
        note(QStringLiteral("set"));
        return CPropertyPage::OnSetActive();
    }
    bool OnKillActive() override
    {
        note(QStringLiteral("kill"));
        // A set flag stops the && early, so the base class handler does not run for a refused
        // call.
        return !refuseKill && CPropertyPage::OnKillActive();
    }
    bool OnApply() override
    {
        note(QStringLiteral("apply"));
        return !refuseApply && CPropertyPage::OnApply();
    }
    void OnReset() override { note(QStringLiteral("reset")); }
    bool OnQueryCancel() override
    {
        note(QStringLiteral("query"));
        return !refuseCancel;
    }

    bool refuseKill = false;
    bool refuseApply = false;
    bool refuseCancel = false;
    // Stays null when the page is built from a template.
    QLineEdit* edit = nullptr;

private:
    void note(const QString& what)
    {
        if (m_log) m_log->append(m_name + QLatin1Char(':') + what);
    }
    // Not owned; may be null, and must otherwise outlive the page.
    QStringList* m_log;
    QString m_name;
};
