#pragma once
// The host of one import question. Widgets live on the GUI thread, so the question is created, shown and
// destroyed there; this object carries it from the asking thread (any thread, the GUI thread included) and
// tells when it has ended. Destroying the host closes a question still open and waits for its end.
#include "mail/CEmailImportData.h"

#include <functional>
#include <memory>

class CEmailImportDlg;

namespace platform {
class CEvent;
}

class CEmailImportDlgThread
{
public:
    CEmailImportDlgThread(int& result, const CEmailImportData& data, bool modal);
    ~CEmailImportDlgThread();
    CEmailImportDlgThread(const CEmailImportDlgThread&) = delete;
    CEmailImportDlgThread& operator=(const CEmailImportDlgThread&) = delete;

    // Starts the question on the GUI thread.
    bool CreateThread();
    // Ends at once with result, the question never shown (a sink answered it).
    void Answered(int result);
    // Closes the question as Cancel while it is open.
    void TriggerShutdown();
    // Waits until the question is on the screen (ms < 0: without limit); on the GUI thread events go on.
    bool WaitReady(int ms = -1);
    // Waits until the question has ended.
    bool Wait(int ms = -1);
    bool IsFinished() const;
    // Waits until the question has ended or abort is set; then closes it as Cancel and waits for its end.
    void WaitForEndOrAbort(platform::CEvent* abort);
    // The dialog while it is open (GUI thread only).
    CEmailImportDlg* Dialog() const;

    struct State;

protected:
    friend class CEmailImportDlg;
    bool InitInstance();
    void ExitInstance();

private:
    bool WaitFor(const std::function<bool()>& done, int ms);

    std::shared_ptr<State> m_State;
    int& m_nResult;
    const CEmailImportData m_Data;
    bool m_bModal;
};
