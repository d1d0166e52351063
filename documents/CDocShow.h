#pragma once
// The document window: a small dialog that stays beside a dictation's text document while the typist
// writes it in her text program, and closes itself (IDOK) when the program's window has gone. Its
// top-most choice is the user's "CreateTextFile" bit 2 (set: not on top).
#include "controls/topics/CUIDialog.h"

#include <QString>

#include <memory>

class CTextFileUtil;

class CDocShow : public CUIDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4039;
    enum { IDC_TOPMOST = 2751 };

    explicit CDocShow(QString soundFile);
    // Stores the top-most choice in the user's record (in memory) and stops a text program still watched.
    ~CDocShow() override;

    // Starts the text program on the dictation's document and sets the window's place in the window order.
    bool OnInitDialog() override;
    void OnTopMost();
    // The text program has gone: the controller goes and the window closes with IDOK.
    long OnEndTextApp(unsigned wParam, long lParam);

    CTextFileUtil* TextFileUtil() const { return m_pTextFileUtil.get(); }

    int m_bTopMost = 0;
    QString m_strSoundFile;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ConnectHandlers() override;
    void customEvent(QEvent* event) override;

private:
    std::unique_ptr<CTextFileUtil> m_pTextFileUtil;
    // Only a window that read the choice from a logged-in user stores it back.
    bool m_bLoaded = false;
};

namespace documents {
// The user's "CreateTextFile" bit 2: set means the document and release windows are not kept on top.
inline constexpr size_t kNotOnTopBit = 2;
} // namespace documents

// Makes a top-level window stay on top of all others or not, at its place and size.
void SetWindowTopMost(QWidget* window, bool topMost);
