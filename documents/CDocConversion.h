#pragma once
// The text programs a typist can write a dictation's document with, the current program and extension, and
// the road from a dictation to an opened document: find it, create it (from the work type's template in
// Writer), convert a document of another format, start the program on it.
//
// Rows of the program table: 0 and 1 the desktop's default programs for plain text and RTF, 2 LibreOffice
// Writer (run without a window to create and convert), 3 the user's own program, 4 the desktop's default
// program of the document's type. A row's program is a path or a desktop entry id ("x.desktop").
#include <QString>

#include <array>

struct _APPDSESCR
{
    _APPDSESCR() = default;
    _APPDSESCR(const QString& program, const QString& name, const QString& ext, int available, int ctrlIndex)
        : program(program)
        , name(name)
        , available(available)
        , ctrlIndex(ctrlIndex)
    {
        this->ext[0] = ext;
    }

    QString program;
    QString name;
    std::array<QString, 10> ext; // without dot; the list ends at the first empty slot
    int available = 0;
    int ctrlIndex = -1;
};

class CDocConversion
{
public:
    CDocConversion();
    // A copy has the table and settings; a visible Writer of the original stays the original's.
    CDocConversion(const CDocConversion& other);
    CDocConversion& operator=(const CDocConversion& other);
    virtual ~CDocConversion();

    // ---- table and selection ----
    void InitApps();
    void Initialize() { InitApps(); }
    int GetAppIndex() const { return m_appIndex; }
    int SetAppIndex(int index);
    static int GetAppIndexMax() { return 4; }
    static int GetAppIndexCustom() { return 3; }
    _APPDSESCR* GetAppDescr(int index);
    int SetAppDescr(int index, const _APPDSESCR& row);
    int CtrlIndexFromAppIndex(int index) const;

    // ---- extensions ----
    int GetExtNumEx(int app) const;
    int GetExtNum() const { return GetExtNumEx(m_appIndex); }
    QString GetExtEx(int app, int pos) const;
    QString GetExtOfIndex(int pos) const { return GetExtEx(m_appIndex, pos); }
    QString GetExt() const { return GetExtEx(m_appIndex, m_extIndex); }
    int GetIndexOfExtEx(int app, const QString& ext) const;
    int GetExtIndex() const { return m_extIndex; }
    int SetExtIndex(int pos);
    int SetExt(const QString& ext);

    // ---- custom program, template, properties ----
    void SetCustomApp(const QString& path);
    QString GetCustomApp() const { return m_apps[3].program; }
    int SetStringProperty(int id, const QString& value);
    QString GetStringProperty(int id) const;
    bool SupportsWordTemplate() const { return !GetStringProperty(1).isEmpty(); }
    void SetAppTemplate(const QString& path);
    void CustappReset();
    bool IsDefault() const;
    // The file dialog for choosing the template or the custom program; an empty filter offers none.
    void GetAppBrowserFilter(QString& filter, QString& title, QString& fileName, QString& startFolder) const;

    // ---- documents ----
    QString GetExistingFileName(const QString& dictation);
    // Finds, creates or converts the document and starts the current program on it: its file name, or
    // empty when nothing was started.
    QString DoAppStart(const QString& path, bool convert, long& processId, long& threadId);
    CDocConversion& InitFromSettings(const QString& workType);

    // ---- Writer ----
    bool IsWordInstalled();
    bool IsWordSupportsHTML();
    QString GetWordTemplateCompatibleExtension() const;
    int DocFilterEx(const QString& ext);
    int DocFilter() { return DocFilterEx(GetExt()); }
    // The Writer export filter of a save-format number.
    static QString FilterOfFormat(int format);
    // A visible Writer of this object on the user's own profile.
    bool DoWordStart(const QString& document, QString& caption);
    int DoWordStop();
    bool IsWordRunning() const { return m_appIndex == 2 && m_bWordRunning; }
    // Ends the visible Writer this object still has.
    void QuitWord();
    // What the word processor's window titles carry behind the document's name.
    static QString WordTitleMark() { return QStringLiteral("LibreOffice Writer"); }

protected:
    void GetTextFileNames(const QString& path, QString& wanted, QString& existing);
    bool CanConvert(const QString& found, const QString& wanted);
    int DoCreateTextFile(const QString& path);
    int DoConvertTextFile(const QString& source, const QString& target);
    // Program and document as two arguments (a desktop entry takes the document in its Exec line); the
    // process id, 0 when it did not start. No thread id here: it stays 0.
    long DoProgramStart(const QString& program, const QString& document, long& processId, long& threadId);
    int DoCreateWordFile(const QString& path);
    int DoConvertWordFile(const QString& source, const QString& target);
    void CheckWord();

private:
    std::array<_APPDSESCR, 5> m_apps;
    int m_bWordChecked = 0;
    int m_bWordInstalled = 0;
    int m_nFormatHtml = -1;
    int m_nFormatRtf = 6;
    int m_nFormatText = 3;
    int m_nFormatDoc = 0;
    int m_nFormatDocx = 16;
    int m_defaultApp = 0;
    int m_appIndex = 0;
    int m_extIndex = 0;
    int m_bWordRunning = 0;
    QString m_template;
    int m_writerPidFd = -1; // the visible Writer of DoWordStart
};
