/*
 * Shows the shared options of the global record in a form and copies them back on commit. Load
 * turns the record's values into 0 or 1 members and sets up the day fields; Loaded then uses those
 * members to decide which controls are available. Each click handler first reads the controls into
 * the members and then adjusts the group that depends on the click. IsReadOnly guards both sides:
 * it disables the controls and keeps Commit from touching the record. The property page, dialog
 * and view at the end are the same topic in three kinds of window.
 */
#pragma once
// The options every workstation of the dictation network shares, kept in the global record: history
// logging, the login flags, the document workflow, the deletion days of finished and deleted dictations and
// of document logs, and the two day limits. The commit changes the record in memory; the user container
// writes it to the group definition file when the application ends. Where this application never writes
// the global record the topic is a display, as it is when m_bReadOnly is set.
#include "controls/topics/CUIBase.h"
#include "settings/DayLimits.h"
#include "users/UserContainer.h"

class CNetConfigTopic : public topics::Topic
{
public:
    // Controls are found by these numbers alone, so they must match the dialog template.
    enum : int {
        IDD = 3202,
        IDC_LOGGING = 1447,
        IDC_DOC_WORKFLOW = 2718,
        IDC_WINDOWS_LOGIN = 2475,
        IDC_DEL_FINISHED = 1168,
        IDC_DEL_DELETED = 1174,
        IDC_DEL_DOCLOGS = 1181,
        IDC_FINISHED_DAYS = 1170,
        IDC_DELETED_DAYS = 1176,
        IDC_DOCLOG_DAYS = 1183,
        IDC_NOT_LOGIN_FLAG2 = 2720,
        IDC_LOGIN_FLAG4 = 2723,
    };

    // Set by the embedding program before the window is made.
    bool m_bAllowLoginFlag = false;
    // True forces a pure display. False does not grant writing, because IsReadOnly also asks the
    // user container.
    bool m_bReadOnly = false;

    int m_Logging = 0;
    int m_DocWorkflow = 0;
    int m_WindowsLogin = 0;
    int m_DeleteFinished = 0;
    int m_DeleteDeleted = 0;
    settings::DayLimits m_DayLimits {0};
    int m_DeleteDocLogs = 0;
    // The ids are the check box, its day field, a label and the up-down control. The last one is
    // repeated in the LinkUpDown calls of Load, so both places have to change together.
    DlgControlGroup m_FinishedGroup {IDC_DEL_FINISHED, IDC_FINISHED_DAYS, 2678, 1171};
    DlgControlGroup m_DeletedGroup {IDC_DEL_DELETED, IDC_DELETED_DAYS, 2679, 1179};
    DlgControlGroup m_DocLogGroup {IDC_DEL_DOCLOGS, IDC_DOCLOG_DAYS, 2680, 1185};
    // Three digits hold the upper limit of 990 that Load sets for these fields.
    CNumberEdit m_FinishedDays {settings::kUnsignedDecimal, 3, true};
    CNumberEdit m_DeletedDays {settings::kUnsignedDecimal, 3, true};
    CNumberEdit m_DocLogDays {settings::kUnsignedDecimal, 3, true};
    // Runs opposite to the record: the box is checked while m_LoginFlag1 is 0. The initial 1
    // therefore stands for a flag that is not set.
    int m_NotLoginFlag2 = 1;
    int m_LoginFlag4 = 0;

    // The host's check, then that the day fields hold numbers (the document-log days check themselves when
    // they lose the focus).
    bool Check() override
    {
        // A nonzero result from CheckRange means the value was refused. The loop stops at the
        // first such field and leaves the later ones unchecked.
        for (CNumberEdit* edit :
            {&m_FinishedDays, &m_DeletedDays, &m_DayLimits.m_NoPrioDays, &m_DayLimits.m_WithPrioDays})
            if (edit->CheckRange(false)) return false;
        return true;
    }

    bool Commit() override
    {
        // Without a global record, or when read-only, nothing is stored and the commit still
        // succeeds, so a display can be closed normally.
        CGGlobalData* global = AfxGetGlobalDataPtr();
        if (global && !IsReadOnly()) {
            global->m_Logging = m_Logging;
            global->m_UseWindowsLogin = m_WindowsLogin ? 1 : 0;
            global->m_RemoveFinished = m_DeleteFinished ? 1 : 0;
            global->m_RemoveDeleted = m_DeleteDeleted ? 1 : 0;
            // The day numbers have no int members of their own; they are read from the edit
            // controls bound in DoDataExchange.
            global->m_FinishedDays = settings::FieldValue(m_FinishedDays);
            global->m_DeletedDays = settings::FieldValue(m_DeletedDays);
            m_DayLimits.Store(*global);
            global->m_DocWorkflowActive = m_DocWorkflow ? 1 : 0;
            global->m_DocLogDays = settings::FieldValue(m_DocLogDays);
            global->m_RemoveDocLogs = m_DeleteDocLogs ? 1 : 0;
            // Turns the box round again, as the mirror of Load: a checked box stores 0, a cleared
            // one stores 1. Change both places together.
            global->m_LoginFlag1 = m_NotLoginFlag2 ? 0 : 1;
            global->m_ProtestNotesInUse = m_LoginFlag4 ? 1 : 0;
        }
        return true;
    }

    // The switch, or settings this application never writes.
    bool IsReadOnly() const
    {
        // A missing user container counts as read-only, and it is tested before the container is
        // asked.
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        return m_bReadOnly || !container || container->IsGlobalDataReadOnly();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_LOGGING, m_Logging);
        DDX_Check(pDX, IDC_DOC_WORKFLOW, m_DocWorkflow);
        DDX_Check(pDX, IDC_WINDOWS_LOGIN, m_WindowsLogin);
        DDX_Check(pDX, IDC_DEL_FINISHED, m_DeleteFinished);
        DDX_Check(pDX, IDC_DEL_DELETED, m_DeleteDeleted);
        DDX_Check(pDX, IDC_DEL_DOCLOGS, m_DeleteDocLogs);
        // The day fields are bound as controls, not exchanged as values, so UpdateData does not
        // carry their numbers into members.
        DDX_Control(pDX, IDC_FINISHED_DAYS, m_FinishedDays);
        DDX_Control(pDX, IDC_DELETED_DAYS, m_DeletedDays);
        DDX_Control(pDX, IDC_DOCLOG_DAYS, m_DocLogDays);
        m_DayLimits.Exchange(pDX);
        DDX_Check(pDX, IDC_NOT_LOGIN_FLAG2, m_NotLoginFlag2);
        DDX_Check(pDX, IDC_LOGIN_FLAG4, m_LoginFlag4);
    }

    void Load() override
    {
        // Attaching and linking come before the test for a record, because the click handlers use
        // the groups even when there is none. The range 30 to 990 is given again to
        // SetUpNumberField below and has to stay the same in both.
        m_FinishedGroup.Attach(Window(), 30, 990);
        m_DeletedGroup.Attach(Window(), 30, 990);
        m_DayLimits.Attach(Window());
        m_DocLogGroup.Attach(Window(), 30, 990);
        settings::LinkUpDown(Window(), 1171, m_FinishedDays);
        settings::LinkUpDown(Window(), 1179, m_DeletedDays);
        settings::LinkUpDown(Window(), 1185, m_DocLogDays);

        const CGGlobalData* global = AfxGetGlobalDataPtr();
        if (!global) return;
        // Any nonzero value becomes 1, so a stored 4 shows as a plain checked box.
        m_Logging = global->m_Logging ? 1 : 0;
        m_WindowsLogin = global->m_UseWindowsLogin ? 1 : 0;
        m_DeleteFinished = global->m_RemoveFinished ? 1 : 0;
        m_DeleteDeleted = global->m_RemoveDeleted ? 1 : 0;
        settings::SetUpNumberField(m_FinishedDays, 30, 990, 3, global->m_FinishedDays);
        settings::SetUpNumberField(m_DeletedDays, 30, 990, 3, global->m_DeletedDays);
        m_DayLimits.Load(*global);
        m_DocWorkflow = global->m_DocWorkflowActive ? 1 : 0;
        settings::SetUpNumberField(m_DocLogDays, 30, 990, 3, quint32(global->m_DocLogDays));
        m_DeleteDocLogs = global->m_RemoveDocLogs ? 1 : 0;
        m_NotLoginFlag2 = global->m_LoginFlag1 ? 0 : 1;
        m_LoginFlag4 = global->m_ProtestNotesInUse ? 1 : 0;
        if (!m_bAllowLoginFlag) Enable(IDC_WINDOWS_LOGIN, false);
    }
    // Without a global record the controls stay as the template has them.
    void Loaded() override
    {
        if (!AfxGetGlobalDataPtr()) return;
        const bool writable = !IsReadOnly();
        for (int id : {int(IDC_LOGGING), int(IDC_WINDOWS_LOGIN), int(IDC_NOT_LOGIN_FLAG2), int(IDC_LOGIN_FLAG4)})
            Enable(id, writable);
        ApplyLogging();
        m_DayLimits.Enable(writable);

        const CUserContainer* container = AfxGetUserContainerAppPtr();
        const bool collaboration = container && container->HasCollaborationFeatures();
        if (!writable)
            for (int id : {2690, 2691, 2719}) Enable(id, collaboration);
        // These need both conditions: the collaboration features alone do not make them available
        // in a read-only display.
        for (int id : {2692, 2693, int(settings::DayLimits::IDC_DAYS_SHOWN), int(IDC_DOC_WORKFLOW)})
            Enable(id, collaboration && writable);
        // All three conditions must hold. With the workflow box cleared the group stays disabled
        // even for a writable record with the collaboration features.
        m_DocLogGroup.Enable(collaboration && m_DocWorkflow && writable);
        if (!collaboration)
            for (int id : {2676, 2677})
                if (QWidget* w = GetDlgItem(id)) w->hide();
    }

    void ConnectHandlers() override
    {
        OnCommand(IDC_LOGGING, &CNetConfigTopic::OnLogging);
        OnCommand(IDC_DOC_WORKFLOW, &CNetConfigTopic::OnDocWorkflow);
        OnCommand(IDC_DEL_FINISHED, &CNetConfigTopic::OnFinishedCheck);
        OnCommand(IDC_DEL_DELETED, &CNetConfigTopic::OnDeletedCheck);
        OnCommand(IDC_DEL_DOCLOGS, &CNetConfigTopic::OnDocLogCheck);
        OnCommand(settings::DayLimits::IDC_NOPRIO_CHECK, &CNetConfigTopic::OnNoPrioCheck);
        OnCommand(settings::DayLimits::IDC_WITHPRIO_CHECK, &CNetConfigTopic::OnWithPrioCheck);
        // The shown day number follows this field when it loses the focus, not at each keystroke.
        settings::OnFocusLost(&m_DayLimits.m_NoPrioDays, [this] { topics::RunGuarded([this] { RefreshDays(); }); });
    }

private:
    // With logging off, both deletion groups are disabled whatever their own boxes say. It works
    // on m_Logging, so that member must be current before the call.
    void ApplyLogging()
    {
        m_FinishedGroup.Enable(m_Logging && !IsReadOnly());
        m_DeletedGroup.Enable(m_Logging && !IsReadOnly());
    }
    // Only the display: the checks the user changed since the last read stay as they are.
    void RefreshDays()
    {
        // RefreshShown has to run first, as it brings m_DaysShown up to date. The text then goes
        // into that one control, because UpdateData(false) would write all exchanged members back
        // over newer input.
        m_DayLimits.RefreshShown();
        if (auto* shown = qobject_cast<QLineEdit*>(GetDlgItem(settings::DayLimits::IDC_DAYS_SHOWN)))
            shown->setText(QString::number(m_DayLimits.m_DaysShown));
    }
    void OnLogging()
    {
        // Until this read m_Logging still holds the state before the click, and ApplyLogging would
        // act on the old value.
        UpdateData(true);
        ApplyLogging();
    }
    void OnDocWorkflow()
    {
        UpdateData(true);
        // Collaboration is not tested again here: without it Loaded has disabled the box that
        // leads to this handler.
        m_DocLogGroup.Enable(m_DocWorkflow && !IsReadOnly());
    }
    void OnFinishedCheck()
    {
        // Brings m_DeleteFinished in line with the click before the group adjusts its fields. The
        // other deletion boxes follow the same order.
        UpdateData(true);
        m_FinishedGroup.UpdateFromCheck();
    }
    void OnDeletedCheck()
    {
        UpdateData(true);
        m_DeletedGroup.UpdateFromCheck();
    }
    void OnDocLogCheck()
    {
        UpdateData(true);
        m_DocLogGroup.UpdateFromCheck();
    }
    void OnNoPrioCheck()
    {
        // The two day-limit checks belong to m_DayLimits, so the read goes through its Exchange
        // and the group is found there too.
        UpdateData(true);
        m_DayLimits.m_NoPrioGroup.UpdateFromCheck();
    }
    void OnWithPrioCheck()
    {
        UpdateData(true);
        m_DayLimits.m_WithPrioGroup.UpdateFromCheck();
    }
};

template<class T> using CNetConfigUIBase = topics::Form<T, CNetConfigTopic>;

class CNetConfigPropPage : public CNetConfigUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

// Inherits the constructors of Form, so the dialog can be created with whatever arguments Form
// accepts.
class CNetConfigDialog : public CNetConfigUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

// Q_INVOKABLE lets Qt's meta-object system create the view at run time, with or without the int.
class CNetConfigView : public CNetConfigUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // The argument is not used.
    Q_INVOKABLE explicit CNetConfigView(int = 0) { }
};
