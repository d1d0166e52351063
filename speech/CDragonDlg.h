#pragma once
// The modal dialog in which a dictation is recognised on the workstation: it opens the user's speaker,
// lets the engine's dictation edit transcribe the WAV into the text control while a running bar moves,
// then lets the user play back and correct the text before taking it with OK. With automatic close it
// ends by itself when the transcription stops.
#include "base/CLengthyOLEOperation.h"
#include "base/WaitCursor.h"
#include "controls/CResizingDialog.h"
#include "speech/CDragonEngine.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CButtonEx;
class CDgnEditDictation;
class CProgressCtrlX;
class QAbstractButton;
class QTextEdit;

class CDragonDlg : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3056;
    enum {
        IDC_RICHEDIT1 = 990,
        IDC_PROGRESS = 983,
        IDC_PLAY = 1366,
        IDC_STOP = 1367,
        IDC_CORRECT = 1324,
        IDC_DICTEDIT1 = 1368,
        IDC_DGNENGINECONTROL1 = 1371,
        IDI_DIALOG = 5086,
        IDI_PLAY = 1008,
        IDI_STOP = 1010,
        IDS_PLAY_TIP = 1072,
        IDS_STOP_TIP = 1074,
        RunTimerId = 11,
    };

    CDragonDlg(const QString& user, CDragonEngine::UserDir kind, const QString& wav, bool autoClose,
        QWidget* parent = nullptr);
    ~CDragonDlg() override;

    bool OnInitDialog(bool callBase = true) override;
    // Modal run through the GUI bridge (source "CDragonDlg"); IDOK or IDCANCEL.
    int DoModal();
    // The result text; with the log, the text, a line feed and the log.
    QString GetText(bool withLog) const;
    bool GetManualCorrection() const { return m_manualCorrection; }
    bool IsAborted() const { return m_aborted; }
    bool HasEnded() const { return m_ended; }
    const QString& Log() const { return m_log; }

    void done(int result) override;
    void reject() override { OnCancel(); }

    // Button and control handlers.
    void OnPlay();
    void OnStop();
    void OnCorrect();
    void OnOK();
    void OnCancel();
    void OnTranscriptionStoppedDictedit1();
    void OnTextChangedDictedit1();
    void OnPlaybackBeginningDictedit1();
    void OnPlaybackStoppedDictedit1();
    void OnSpeakerChangedDgnenginecontrol1();
    void OnTopicChangedDgnenginecontrol1();
    void OnSpeakerClosingDgnenginecontrol1();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InsertWav(const QString& wav);
    void AbortRecognitionOnError(bool detach, const QString& error);
    void OnDestroy();
    void AddLog(const QString& entry);
    void enable(QWidget* control, bool on);
    bool transcribing();
    void onEditEvent(int id);
    void onEngineEvent(int id);

    QPointer<QTextEdit> m_text;
    QPointer<CProgressCtrlX> m_progress;
    QPointer<CButtonEx> m_play;
    QPointer<CButtonEx> m_stop;
    QPointer<QAbstractButton> m_ok;
    QPointer<QAbstractButton> m_cancel;
    QPointer<QAbstractButton> m_correct;
    std::unique_ptr<CDragonEngine> m_engine;
    std::unique_ptr<CDgnEditDictation> m_edit;
    QString m_wav;
    QString m_user;
    CDragonEngine::UserDir m_kind;
    bool m_autoClose;
    QString m_result;
    bool m_manualCorrection = false;
    bool m_aborted = false;
    QString m_log;
    CLengthyOLEOperation m_lengthy;
    std::optional<WaitCursor> m_wait;
    bool m_ended = false;
    bool m_destroyed = false;
};
