#pragma once
// The data behind the recorder settings page of one author: the three property containers built from
// an author record, the dependency rules between named settings, the cells each list row gets and the
// read-back of the cells into the record. Nothing here needs a window, so the page's behaviour can be
// checked and fuzzed on plain records.
#include "cards/CMMCContainer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

class CKorvoProperty;

class CKorvoConfigModel
{
public:
    // One property as a list row shows it.
    struct CDataFunctionList
    {
        QString strName;
        QString strValue;
        QString strSwitch;
        QString strAccess;
        int nType = -1;
        int nValueType = -1;
        bool bValueReadOnly = false;
        bool bSwitchReadOnly = false;
        bool bAccessReadOnly = false;
    };
    // The list-view column format of one column (0: left aligned).
    struct CColumnParams
    {
        int nFormat = 0;
    };
    using CContainer = QMap<QString, CDataFunctionList>;
    using CSortedContainer = QMap<int, CDataFunctionList>;

    // How one cell of a row is set up.
    struct CellPlan
    {
        enum Kind { None, Grey, Combo, Edit };
        Kind kind = None;
        QString text; // Grey and Edit
        QStringList* list = nullptr; // Combo
        int position = -1; // Combo
        int limit = 0; // Edit
        // The text the cell shows once set up.
        QString Shown() const;
    };
    struct RowPlan
    {
        QString name;
        std::array<CellPlan, 4> cells; // columns 1..3 used; cells[0] unused
    };
    // The texts of one row as read from a list: name, value, switch, access.
    struct CellTexts
    {
        QString name, value, sw, access;
    };

    static constexpr unsigned m_colName[4] = {14401, 14402, 14403, 14404};
    // The folder entry that stands for no folder ("0" in the file).
    static constexpr unsigned IDS_NO_FOLDER = 10373;
    static std::array<CColumnParams, 4> m_ColumnParams;

    explicit CKorvoConfigModel(bool fourColumns);
    virtual ~CKorvoConfigModel() = default;

    void SetAuthorData(const CMMCContainer::CAuthorData& data);
    void SetAHeadValues(const QString& auMode, const QString& tpMode, const QString& grMode, const QString& wtMode,
        const QString& micMute, const QString& pinPuk);

    void LoadUINames();
    void InitUIContainerList();
    void ReshuffleUIContainerList();
    static void SortItems(const CContainer& source, CSortedContainer& target);
    // The byte-wise order of the Windows-1252 texts.
    static int CompareNames(const QString& a, const QString& b);

    // The rows the lists get from the sorted containers, in list order (top first). The lockable plan
    // also fills m_mapAccessIndex in the three-column layout.
    QList<RowPlan> PlanLockable();
    QList<RowPlan> PlanPlain();
    QList<RowPlan> PlanFeatures() const;
    // Remembers what a list shows, so that the read-back can tell the user's changes from the rest.
    void NoteShown(const QList<RowPlan>& rows, bool lockable);

    // Reads one list's rows back into m_AuthorData.
    void LoadAuthorData(const QList<CellTexts>& rows, bool lockable);
    // The edited record refilled into the view record, before a rebuild.
    void RefillView();
    // True when the name is the display name of a setting whose change rebuilds the page.
    bool IsTrigger(const QString& name) const;

    static int GetIndex(const QStringList& list, const QString& text);

    QString UIText(unsigned id) const { return m_mapUIText.value(id); }

    QString m_strIniPath;
    bool m_bAHeadFromData = false;
    CMMCContainer::CAuthorData m_AuthorDataView;
    CMMCContainer::CAuthorData m_AuthorData;
    bool m_bFourColumns;

    QMap<QString, int> m_mapAccessIndex;
    QMap<QString, unsigned> m_mapNameToUIName;

    QStringList m_arrMode4, m_arrMode3, m_arrOnOff, m_arrFolder, m_arrFormat, m_arrCountry, m_arrAccess,
        m_arrConference, m_arrVolume, m_arrLightTime, m_arrStandby, m_arrFastPlay, m_arrCoder, m_arrEditStart,
        m_arrUsbConnect, m_arrAuthorMode, m_arrLightDim;

    CContainer m_mapLockable, m_mapPlain, m_mapFeatures;
    CSortedContainer m_mapLockableSorted, m_mapPlainSorted, m_mapFeaturesSorted;

    QString m_strAHeadAuMode, m_strAHeadTpMode, m_strAHeadGrMode, m_strAHeadWtMode, m_strAHeadMicMute, m_strAHeadPinPuk;

    std::array<int, 4> m_nColumnWidth {0, 0, 0, 0};

protected:
    static QString GetValue(const QStringList& list, int index, int max, int fallback);

private:
    struct Lock
    {
        bool decoded = false;
        QString sw; // empty when the low part has no entry
        QString access;
        bool accessOutOfList = false;
    };
    Lock DecodeLock(const QString& text) const;
    QString Name(unsigned id) const; // the display name; empty for 0 or a text the module lacks
    QString NameOfKey(const char* key) const;
    void AddDevice(const QString& key, const QString& value);
    void AddSilent(const QString& key, const QString& value);
    void Widen(int counter, const QString& text);
    void FillCountries(const QString& value);
    QString Convert(const CKorvoProperty& row, const QString& text) const;

    bool Off(const QString& text) const { return text == m_arrOnOff[0]; }
    bool Locked(const QString& access) const { return access == m_arrAccess[0]; }
    void StandardLock(const QString& name, bool countryRule = false);

    QMap<unsigned, QString> m_mapUIText;
    // The containers as built from the stored values, before the rules; and what each list shows.
    CContainer m_mapBuilt;
    QMap<QString, CellTexts> m_mapShownLockable, m_mapShownPlain;
};
