#pragma once
// One list of a recorder's configuration file (authors, typists, work types, groups, recipients) bound
// to its owner's controls: a combo box with the choices, a list with the chosen entries, a standard and
// a delete button. A main list marks one entry as the standard (bold); a sub-list also shows its values
// in one column of a main list (the typist, work type and group of every author).
//
// The list model and the administration page share this one implementation; where they differ the
// difference is an option. Lookups of users go through the user container the owner names.
#include "base/CFiles.h"
#include "cards/CMMCContainer.h"
#include "controls/CXListCtrl.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class CUserContainer;
class QComboBox;
class QWidget;

// The owner of lists: the shared commands of every list's context menu and keys reach it here.
class CKorvoListOwner
{
public:
    enum : unsigned { ID_DELETE = 1082, ID_DELETE_ALL = 1083, ID_STANDARD = 1084 };
    virtual ~CKorvoListOwner() = default;
    virtual void OnListCommand(unsigned id) = 0;
};

namespace KorvoLists {

enum : unsigned {
    IDS_DELETE = 10149,
    IDS_DELETE_ALL = 10150,
    IDS_STANDARD = 10191,
    IDS_LIMIT_HINT = 10200, // "%1" the list's title, "%2" its limit
    IDS_TIP_SUBLISTS = 11068,
    IDS_TIP_NUMBER_PRIO = 11096,
};

// The placeholder author that stands for no author; no user may have this ident.
inline constexpr const char* kNoAuthor = "DICT";

// Text conversions between the configuration file and what the lists show. users may be null (no user
// list); cache is the card container whose ident-to-name cache the conversions use (may be null).
QString Ini2Display(const QString& text);
QString Display2Ini(const QString& text);
QString Ini2UserDisplay(const CUserContainer* users, CMMCContainer* cache, const QString& entry, bool author);
// mode as CUserContainer::OF_DISPLAY: 0 the ident of a shown name, 1 the bracketed text, 2 the name.
QString OfDisplay(const CUserContainer* users, const QString& shown, int mode);
QString UserDisplay2Ident(const CUserContainer* users, const QString& shown);
QString UserDisplay2Name(const CUserContainer* users, CMMCContainer* cache, const QString& shown);
QString UserDisplay2Ini(const CUserContainer* users, CMMCContainer* cache, const QString& shown);
// The text of the standard entry's menu command and tool tip.
QString StandardString();

// The priority choices of a user (its maximum up to 15, or 16 alone) and the index of prio among them.
// A stored priority outside the choices is added to them, so the cell shows it unchanged.
int FillPrioArray(const CUserContainer* users, QStringList& choices, const QString& ident, int prio);

// Each channel (a * wa + b * wb) / (wa + wb), truncated.
QColor Blend(const QColor& a, int wa, const QColor& b, int wb);
struct ColorPair
{
    QColor text;
    QColor back;
};
// The colours of the author list's own cells: text half grey, half button text; background one part
// grey to ten parts window.
ColorPair DimmedColors(const QPalette& palette);

// A combo entry "Name [key]": the name and the key of the bracketed text that ends it. Without such an
// ending the text is whole and the key empty.
QString SplitComboKey(const QString& text, QString* key);

} // namespace KorvoLists

class CKorvoListDescr
{
public:
    using Converter = std::function<QString(const QString&)>;
    struct Options
    {
        bool keyedCombo = true; // the combo's entries end in a bracketed key, which is cut off
        bool alwaysPrepareList = false; // Init always sets the list control up
    };

    explicit CKorvoListDescr(Options options);
    virtual ~CKorvoListDescr();
    CKorvoListDescr(const CKorvoListDescr&) = delete;
    CKorvoListDescr& operator=(const CKorvoListDescr&) = delete;

    unsigned m_nIdStandard = 0;
    unsigned m_nIdDelete = 0;
    unsigned m_nIdBox = 0;
    unsigned m_nIdList = 0;
    CXListCtrl m_List;
    int m_nMaxItems = 1; // 1: no limit
    QString m_strTitle;
    QWidget* m_pParent = nullptr;
    CXListCtrl* m_pMainList = nullptr;
    int m_nMainColumn = -1;
    QString m_strSection;
    QString m_strEmptyItem;
    Converter m_pfnIni2Display;
    Converter m_pfnDisplay2Ini;

    int Init(QWidget* parent, bool skipListSetup);
    CXListCtrl& List(CXListCtrl* list = nullptr) { return list ? *list : m_List; }
    const CXListCtrl& List(const CXListCtrl* list = nullptr) const { return list ? *list : m_List; }
    bool IsMainList() const { return m_pMainList == nullptr; }
    QComboBox* Box() const;
    void EnableUI(bool enable);

    void AddIniItems(const QString& first, const QString& iniPath);
    int AddIniItem(const QString& value);
    int AddItemRaw(const QString& text, bool presentGivesMinusOne, CXListCtrl* list = nullptr);
    int GetItem(const QString& text, int column = 0, const CXListCtrl* list = nullptr) const;
    int GetItemCount(bool withoutEmptyItem, const CXListCtrl* list = nullptr) const;
    bool IsFull(const CXListCtrl* list = nullptr) const;
    const QString& GetEmptyItemText() const { return m_strEmptyItem; }
    int GetEmptyItem(const CXListCtrl* list = nullptr) const { return GetItem(m_strEmptyItem, 0, list); }
    int GetStandardItem() const { return IsMainList() ? GetStandardItem(&m_List) : -1; }
    static int GetStandardItem(const CXListCtrl* list);
    QString GetItemText(int row) const;
    QString GetStandardItemText() const;
    void SetStandardItem(const QString& text);
    void SetStandardItem(int row, QString* column1 = nullptr);
    void BeginCombo();
    int AddComboItem(bool presentGivesMinusOne, CXListCtrl* list = nullptr, QString* key = nullptr);
    bool DeleteItem(int row, QString* column1 = nullptr, bool* wasStandard = nullptr);
    void DeleteAllItems(bool hard);
    void PostFillComboBox();
    void GetAllItems(CFiles& out, bool raw) const;
    int GetNumItems() const;
    // Writes the list as the section's NAME lines; false when the section was not written. A sub-list
    // over its limit drops the surplus and warns; with limitText the warning's text goes there instead
    // (and the file is not flushed), for a caller that writes inside a transaction and warns after it.
    bool WriteIniItems(const QString& iniPath, QString* limitText = nullptr);
    // The warning of a sub-list over its limit.
    static void ShowLimitMessage(const QString& text);

    // The context menu at a row: (command, text) in menu order.
    QList<QPair<unsigned, QString>> ContextMenuEntries() const;
    // Shows the context menu at a screen position and sends the chosen command.
    void OnRClick(const QPoint& globalPos);
    // Enter: the standard command; Delete: the delete command. True when the key was one of them.
    bool OnKeydown(int key);
    void SendCommand(unsigned id) const;

    // Selects exactly this row of a list.
    static void SelectRow(CXListCtrl& list, int row);

protected:
    Options m_options;
};

namespace KorvoLists {

// The author list's layout: 0 the author, 1 typist, 2 work type, 3 group (the three sub-lists'
// values), 4 the number (in-place edit), 5 the priority (drop-down).
struct AuthorLists
{
    CKorvoListDescr* lists[4]; // authors (main), typists, work types, groups
    CUserContainer* users; // may be null
    CMMCContainer* cache; // the card container; may be null
    int* current; // the owner's current list
};
enum { COL_AUTHOR = 0, COL_TYPIST = 1, COL_WORKTYPE = 2, COL_GROUP = 3, COL_NUMBER = 4, COL_PRIO = 5 };
inline constexpr int kMaxAuthorRow = 20;

// Shows an author in a row of the author list (a negative row adds one); false when the list is full.
bool UserToUI(const AuthorLists& view, int row, const CMMCContainer::CAuthor& author, bool authorOnly);
// Reads a row back; false for a row that does not exist or lies beyond row 20.
bool UserFromUI(const AuthorLists& view, int row, CMMCContainer::CAuthor& author);

} // namespace KorvoLists
