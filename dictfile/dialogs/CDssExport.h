#pragma once
// Saving dictations under a new name or converting them through converter plug-ins, with the save
// dialog that offers the dictation format and every converter, and the options to keep the dictation
// information and to write an XML description. Targets are written under a temporary name beside
// them and put in place only when complete, so an existing target is never lost to a failed write.
#include "base/CFiles.h"
#include "controls/CFileDialogEx.h"
#include "dictfile/DssServices.h"

#include <QFileDialog>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
namespace Utils {
class ReplaceBatch;
}

class CDssExport : public CFileDialogEx
{
    Q_OBJECT
public:
    static constexpr const char* CONVERTER_CATEGORY = "{50A817FF-C7A9-436C-AFE9-AC51C2B178D2}";
    enum { IDC_WITH_INFOS = 1454, IDC_EXPORT_XML = 1460 };
    enum : unsigned {
        IDS_EXPORT_XML = 10080,
        IDS_WITH_INFOS = 10101,
        IDS_CONVERT_TITLE = 10154,
        IDS_FILTER_DSS = 10195,
        IDS_FILTER_DS2 = 10196,
        IDS_FILTER_DICTATIONS = 10197,
        IDS_FILTER_WAV = 10198,
        IDS_FILTER_ALL = 10199,
        IDS_FILE_COUNT = 10214,
        IDS_NOT_ONTO_CARD = 10308,
        IDS_WAV_NOT_WRITTEN = 10326,
        IDS_SAVED_AS = 10518,
        IDS_AMR_NOT_CONVERTED = 11061,
        IDS_AMR_NOT_OPENED = 11084,
        IDS_NOT_AMR = 11087,
        IDS_SAME_SOURCE_AND_TARGET = 11129,
        IDS_RECOGNITION = 11520,
        IDS_NO_SCALING = 11521,
        IDS_WAV_FORMAT = 11522,
        IDS_CONVERTER_FAILED = 11530,
    };

    CDssExport(bool several, bool noInfos, bool exportXml, int firstType, bool plainCopy, const QString& suggestedName,
        const QString& filter, QWidget* parent = nullptr);

    static bool DssFileSaveAs(CFiles& files, bool saveAs, unsigned short languageId, bool noInfos, bool exportXml);
    // With `replaces`, that file is removed as soon as the converted one is in place, in the same flush of
    // the folder: a kill between the two leaves both for the moment of one system call only. With `batch`,
    // the converted file lands at the batch's commit (true: it is written and waits there; `written` is
    // where it will land).
    static bool DssFileConvert(const QString& source, const QString& password, const QString& target,
        const QString& converter, bool several, bool noInfos, QString* written = nullptr,
        const QString& replaces = QString(), Utils::ReplaceBatch* batch = nullptr);
    static int ConvertAmr2Wav(QString& amrFile, QString& wavFile);
    // Keeps the converter's module loaded while the object lives (null where there is none to load): the
    // conversions of many files then load it and the libraries it brings once, not once per file.
    static std::shared_ptr<void> HoldConverter(const QString& converter);

    bool GetWithInfos() const { return m_noInfos; }
    bool GetExportXML() const { return m_exportXml; }
    QString GetPathName() const;
    int GetSelectedType() const;
    QCheckBox* InfosBox() const { return m_infosBox; }
    QCheckBox* XmlBox() const { return m_xmlBox; }

    // How the dialog is run, a slot of the service root for tests. Default: a chooser through the GUI
    // bridge (exec() on the GUI thread; an answering sink cancels it).
    using DialogRunner = platform::ServiceFunction<struct DialogRunnerTag, int(CDssExport& dialog)>;
    static void SetDialogRunner(DialogRunner runner);
    // The programs' runner: the chooser through the GUI bridge.
    static int RunChooser(CDssExport& dialog);
    // The AMR-to-WAV conversion of the audio library: 0 done, 1 AMR file unreadable, 2 WAV file not
    // writable, 3 no "#!AMR" header; filled later by the audio library. Without it the answer is -1.
    using AmrConverter
        = platform::ServiceFunction<struct AmrConverterTag, int(const QString& amrFile, const QString& wavFile)>;
    static void SetAmrConverter(AmrConverter converter);

    // Windows-style filter text ("description|pattern|...|") as dialog name filters.
    static QStringList NameFilters(const QString& filter);
    static bool IsDictDllName(const QString& key);

protected:
    static bool DssFilesSaveAs(
        CFiles& files, const QString& path, const QString& typeKey, bool noInfos, bool exportXml);
    static bool DssFileSaveAsDss(QString& source, const DssCrypt::Pair& pair, const QString& target, bool several,
        bool noInfos, QString* written = nullptr);
    static bool WaveFileSaveAs(const QString& source, const QString& target, bool several, QString* written = nullptr);
    static int ScanForExportFilters(QString& filter, CFiles& typeKeys, int fileType, unsigned short languageId);

    void OnInitDone();
    void OnTypeChange(int index);
    void OnFileNameChange();
    void OnWithInfos();
    void OnExportXML();

private:
    using ConverterMap = std::multimap<QByteArray, QString>;
    static int InitWaveConverters(ConverterMap& map, unsigned short languageId);
    static int InitWaveConverters(ConverterMap& map, const QString& pattern, unsigned short languageId);
    QString SetDefExtForIndex(int index);

    QString m_defExt;
    bool m_several;
    bool m_plainCopy;
    bool m_noInfos;
    bool m_exportXml;
    QString m_suggestedName;
    QStringList m_nameFilters;
    QCheckBox* m_infosBox = nullptr;
    QCheckBox* m_xmlBox = nullptr;
};
