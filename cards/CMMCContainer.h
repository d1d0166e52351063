#pragma once
// The card half of every program's application object: which drive is the card (a memory card or a
// recorder whose memory shows up as a volume), the paths of its folders and files, whether it is ready,
// who is told when cards and recorders come and go, flushing and ejecting.
//
// A card is named by its drive root: a mount point, or the client's card of a remote session as "E:/".
// Registered objects receive a CMMCDeviceChangeEvent (the message WM_USER+70) for every card change.
#include "cards/CDeviceChangeDetector.h"
#include "cards/HvConfTypes.h"
#include "dictfile/DssServices.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class CMMCDeviceChangeEvent : public QEvent
{
public:
    static constexpr quint32 ARRIVED = 0x80000000u; // wParam bit 31
    static constexpr quint32 CONFIGURED = 0x40000000u; // wParam bit 30
    CMMCDeviceChangeEvent(quint32 wParam, const QString& root)
        : QEvent(eventType())
        , m_wParam(wParam)
        , m_root(root)
    { }
    static QEvent::Type eventType();
    quint32 wParam() const { return m_wParam; }
    const QString& root() const { return m_root; }

private:
    quint32 m_wParam;
    QString m_root;
};

class CMMCContainer : public CDeviceChangeDetector::IDeviceChangeReceiver, public IDssCardContainer
{
public:
    enum MMC_DIRS { MMC_ROOT = 0, MMC_DSS = 1, MMC_MP3 = 2, MMC_SYSTEM = 3 };
    enum MMC_FILES { MMC_DSSHEAD = 0, MMC_HVCONF = 1 };
    enum MMC_MODE { MMC_MODE_CARD = 0, MMC_MODE_EXTDEVICE = 1 };
    enum : unsigned {
        IDS_NO_CARD_FOLDER = 7589,
        IDS_FOLDER_NOT_MADE = 9430,
        IDS_SMTP_SUBJECT = 10186,
        IDS_CHOOSE_CARD_FOLDER = 10370,
        IDS_CARD_NOT_READY = 19504,
    };

    explicit CMMCContainer(bool adoptArrivingCards);
    ~CMMCContainer() override;
    CMMCContainer(const CMMCContainer&) = delete;
    CMMCContainer& operator=(const CMMCContainer&) = delete;

    int OnDeviceChange(unsigned event, const CDeviceChangeDetector::Record* record) override;
    // Reads the card folder ("MMPath") and starts; the INI path comes from the profile exchange.
    virtual int InitInstance();
    virtual int InitInstance(const QString& pathMMC);
    virtual int ExitInstance();
    virtual bool IsKeepFolderStructure() { return false; }
    // Posts the card notice to every registered object that still lives.
    virtual void OnMMCDeviceChange(const QString& root, bool arrived, bool configured);
    virtual void OnSetMMCStatus(bool ready, const QString& status)
    {
        Q_UNUSED(ready);
        Q_UNUSED(status);
    }

    // Paths. A root is a mount point or "E:/"; MMC_ROOT gives it without a trailing '/'.
    static QString _GetMMCDir(const QString& root, MMC_DIRS dir, bool mustExist, bool create);
    QString GetMMCDir(MMC_DIRS dir, bool mustExist, bool create) const;
    static QString _GetMMCFile(const QString& root, MMC_FILES file, bool mustExist, bool writable);
    QString GetMMCFile(MMC_FILES file, bool mustExist, bool writable) const;
    static QString _TCHAR2Path(const QString& root); // the root with a trailing '/'
    QString GetMMCDrive() const; // the card's root without a trailing '/'; empty when none
    bool IsOnMMC(const QString& path) const override;
    bool IsMyMmc(unsigned long unitMask) const; // the highest drive of the mask is the client card
    bool IsMyMmc(const QString& root) const;

    bool SetMMCDir(const QString& path, bool showError);
    int OnEinstellungenMmcPfadname(bool showError);
    QString FindMMCDrive();
    bool CheckMmc(bool check, bool notify);
    // A recorder's card: "SYSTEM/HVConf.ini" and a readable "DSS" folder below the root.
    static bool IsCardFolder(const QString& root);
    int CardStatus() const { return m_status.load(); }
    void CheckCompatibleMmcLocalFoldersDynamically();
    void SetWorkBox(const QString& folder) { m_workBox = folder; }
    QString MirroredDrive() const { return m_mirroredDrive; }

    bool FlushMMC();
    bool RemoveMMC(unsigned long timeoutSeconds);
    bool EjectMmc();
    static bool sEjectMmc();

    void RegisterMMCDeviceChange(QObject* object);
    void UnregisterMMCDeviceChange(QObject* object);
    // The main window's answer to "may the card be ejected?" (WM_USER+71): true vetoes. A slot of the
    // service root that the program fills; empty: no veto.
    struct QueryEjectTag;
    using QueryEjectHandler = platform::ServiceFunction<QueryEjectTag, bool()>;
    static void SetQueryEjectHandler(std::function<bool()> handler);

    void CacheUser(const QString& key, const QString& value) { m_userCache.insert(key, value); }
    QString GetCachedUser(const QString& key);
    void ClearUserCache() { m_userCache.clear(); }

    CDeviceChangeDetector& Detector() { return m_detector; }

    // Primitives over the card-access module on the client drive, else local.
    static int MMC_access(const QString& path, int mode);
    static unsigned MMC_GetDriveType(const QString& root); // 2 removable, 3 fixed, 5 CD-ROM, 1 none
    static QStringList MMC_GetLogicalDrives(); // roots: the client's drives, then mounted block volumes

    // Process-wide settings, read by the transfer worker while the GUI thread sets them.
    static QString GetPathMMC();
    static void SetPathMMC(const QString& path);
    static void SetMmcMode(MMC_MODE mode) { m_uiMMC_MODE = mode; }
    static MMC_MODE GetMmcMode() { return MMC_MODE(m_uiMMC_MODE.load()); }
    static void SetExtDeviceDrive(const QString& path);
    static QString GetExtDeviceDrive();
    static void SetIsUsbDevChanged(int changed) { m_bIsUsbDeviceChanged = changed; }
    static int GetIsUsbDevChanged() { return m_bIsUsbDeviceChanged.load(); }

    // The recorder's configuration file ("HVConf.ini", Windows-1252) and its header template; the
    // operations work on the card container's temporary copies (CardHvConf.cpp).
    using CAuthorData = HvConfAuthorData;
    using CAuthor = HvConfAuthor;
    using CRecipient = HvConfRecipient;
    using CRecipientList = HvConfRecipientList;
    using CDataMap = HvConfDataMap;
    using CKeyMap = HvConfKeyMap;
    using CAuthorList = HvConfAuthorList;
    static constexpr const char* DEFAULT_USER = "DEFAULT_USER";

    static bool FlushIniFile(const QString& path);
    static bool EraseSection(const QString& section, const QString& path, bool flush);
    static bool WriteSectionOfLines(const QString& section, const CFiles& lines, const QString& path, bool flush);
    static bool WriteSectionOfEntries(const QString& section, const CFiles& entries, const QString& path, bool flush);
    static bool DataFromIni(const QString& path, CDataMap& data);
    static bool DataToIni(const QString& path, const CAuthorData& data);
    static bool WriteSection(const QString& path, const QString& section, const CKeyMap& keys);
    static QString GetDefaultValue(const CKorvoProperty& row);
    static void ReadTransferSect(CKeyMap& keys, const QString& path);
    static bool WriteTransferSect(CKeyMap& keys, const QString& path);
    static CKeyMap AuthorNames(); // what the last DataFromIni found in [AUTHORLIST]

    static bool AuthorToIni(
        int index, const CAuthor& author, const QString& headerPath, const QString& path, bool withSubject);
    static bool AuthorFromIni(
        int index, CAuthor& author, const QString& headerPath, const QString& path, bool withSubject);
    static QString HvConfEntryFromUser(QString ident, QString name, CMMCContainer* cache);
    static int HvConfUserFromEntry(const QString& entry, QString& ident, QString& name, CMMCContainer* cache);
    static QString HvConfEntryToLine(const QString& entry, unsigned number, const char* prefix);
    static unsigned HvConfEntryFromLine(const QString& line, QString& entry, const char* prefix);
    static QString HvConfUserToLine(const QString& ident, const QString& name, unsigned number, CMMCContainer* cache);
    static unsigned HvConfUserFromLine(const QString& line, QString& ident, QString& name, CMMCContainer* cache);
    static QString HvConfTypistNameOfIdent(const QString& ident, const QString& path);
    static bool ReadTypistSect(CRecipientList& list, const QString& path);
    static bool WriteTypistSect(const CRecipientList& list, const QString& path);
    static bool ReadRecipientSect(CRecipientList& list, const QString& path);
    static bool WriteRecipientSect(const CRecipientList& list, const QString& path);

    // The profile section for a new author: "USER%i" numbered one above every profile section of the
    // map and of the file (empty path: the map only), so gaps never give a taken number.
    static QString NewUserSection(const CDataMap& data, const QString& path);

    // The answer tells whether the placeholder was the device's first author; written, when given, whether
    // every write to the file went through.
    static bool RestructureHvConf(CDataMap& data, const CAuthorList& authors, const QString& path,
        const QString& newFirstName, const QString& cardHeaderPath, const QString& cardPath, int authorCount,
        bool takeOver, bool* written = nullptr);

private:
    static bool ModifyAuthor(
        CDataMap& data, const QString& path, const QString& name, bool takeOver, bool discardFormer);
    static bool ReadListSect(CRecipientList& list, const QString& path, const char* section, bool needAddress);
    static bool WriteListSect(const CRecipientList& list, const QString& path, const char* section, bool needAddress);

public:
private:
    void storePathToProfile();

    static std::atomic<int> m_uiMMC_MODE;
    static std::atomic<int> m_bIsUsbDeviceChanged;

    int m_initialised = 0;
    bool m_pathFromProfile = false;
    bool m_adopt;
    std::atomic<int> m_status {-1};
    CDeviceChangeDetector m_detector;
    QHash<QString, QString> m_userCache;
    QString m_workBox;
    QString m_mirroredDrive;
    QList<QPointer<QObject>> m_windows;
};

// The application object as a card container; null when it is none.
CMMCContainer* AfxGetMMCContainerAppPtr();
// The same as a reference; throws CUserException when the application object is no card container.
CMMCContainer& AfxGetMMCContainerApp();
