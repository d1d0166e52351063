#pragma once
// The records that carry a recorder's configuration file between the card container's static
// operations and the configuration dialogs (CMMCContainer::CAuthorData, CAuthor, CRecipient,
// CRecipientList).
#include <QMap>
#include <QString>

class CKorvoProperty;

using HvConfKeyMap = QMap<QString, QString>;

// The settings profile of the device ("DEFAULT_USER") or of one author ("USER%i").
struct HvConfAuthorData
{
    HvConfKeyMap m_mapProperties;
    HvConfKeyMap m_mapSilent;
    HvConfKeyMap m_mapFeatures;
    QString m_strSection;
    QString m_strAuthorName;

    // Takes the texts and every key of the source; keys that only this profile has stay.
    void MergeFrom(const HvConfAuthorData& source);
};

using HvConfDataMap = QMap<QString, HvConfAuthorData>;

struct HvConfAuthor
{
    QString m_strIdent;
    QString m_strName;
    QString m_strTypist; // "TPSEL"
    QString m_strWorkType; // "WTSEL"
    QString m_strPassword; // plain; "PWD_DEFAULT1" holds it encrypted
    // "PWD_DEFAULT1" as stored where this workstation could not decrypt it (the store's keys missing here):
    // written back as it is while m_strPassword stays empty.
    QString m_strPasswordStored;
    QString m_strGroup; // "GRSEL"
    QString m_strTheme; // "THEME"
    QString m_strNoRef; // "NRSEL"
    QString m_strDefaultTypist;
    int m_nPrio = 16;

    void Reset();
};

using HvConfAuthorList = QMap<int, HvConfAuthor>;

struct HvConfRecipient
{
    QString m_strIdent;
    QString m_strName;
    QString m_strAddress;
};

struct HvConfRecipientList
{
    HvConfRecipient m_First;
    QMap<QString, HvConfRecipient> m_mapOthers; // by ident
};
