#pragma once
// What the import question shows of one mail: its subject and two further texts, the files concerned, a
// caption, and the flag behind the check box that keeps the question switched on (null: no check box).
#include "base/CFiles.h"

#include <QString>

class CEmailImportData
{
public:
    CEmailImportData() = default;
    CEmailImportData(const QString& subject, const QString& textB, const QString& textA, const CFiles& files,
        const QString& caption, bool* flag)
        : m_Subject(subject)
        , m_TextB(textB)
        , m_TextA(textA)
        , m_Files(files)
        , m_Caption(caption)
        , m_pFlag(flag)
    { }
    CEmailImportData(const CEmailImportData&) = default;
    CEmailImportData& operator=(const CEmailImportData&) = default;
    ~CEmailImportData() = default;

    QString m_Subject;
    QString m_TextB;
    QString m_TextA;
    CFiles m_Files;
    QString m_Caption;
    bool* m_pFlag = nullptr;
};
