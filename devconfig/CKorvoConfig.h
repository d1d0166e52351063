#pragma once
// The model of a device dialog's lists: a fixed number of list descriptors, each bound to a combo box,
// a list control and two buttons of the owner. User lookups go through the application's user
// container, names of idents through its card container's cache.
#include "devconfig/CKorvoListDescr.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CKorvoConfig
{
public:
    enum L_NUMFIELD : int {};
    enum TAG_L : int { L_AUTOR = 0, L_SCHREIBKRAFT = 1, L_DIKTATART = 2, L_GRUPPE = 3 };

    class CDESCR : public CKorvoListDescr
    {
    public:
        CDESCR();
    };

    explicit CKorvoConfig(int numFields);
    virtual ~CKorvoConfig();
    CKorvoConfig(const CKorvoConfig&) = delete;
    CKorvoConfig& operator=(const CKorvoConfig&) = delete;

    CDESCR& DESCR(int index);
    CDESCR& GetByBoxID(unsigned boxId);
    int NumFields() const { return m_nNumFields; }
    int Current() const { return m_nCurrent; }

    // The author list's rows (descriptors 0 to 3 in the author layout).
    bool UserToUI(int row, const CMMCContainer::CAuthor& author, bool authorOnly);
    bool UserFromUI(int row, CMMCContainer::CAuthor& author) const;
    int FillPrioArray(QStringList& choices, const QString& ident, int prio) const;

    static QString _Ini2Display(const QString& text);
    static QString _Display2Ini(const QString& text);
    static QString _Ini2AuthorDisplay(const QString& entry);
    static QString _Ini2TypistDisplay(const QString& entry);
    static QString _UserDisplay2Ini(const QString& shown);
    static QString _UserDisplay2Ident(const QString& shown);
    static QString _UserDisplay2Name(const QString& shown);
    static QString GetStandardString();

protected:
    int m_nNumFields;
    std::vector<std::unique_ptr<CDESCR>> m_pDescr;
    int m_nCurrent = 0;

private:
    KorvoLists::AuthorLists authorLists() const;
};

// The card's "DssHead.bin" and "HVConf.ini" in its SYSTEM folder (made when missing); empty when there
// is no card container or card, or the file cannot be read and written.
QString GetDssHeadFileName();
QString GetMMCConfIni();
