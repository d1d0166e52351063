#pragma once
// The logged-in user's writing-program settings, as references into the user's record: a change is a
// change of that record, written to the user definition file with it. With nobody logged in they refer
// to a record of this class's own holding the defaults, whose changes stay in memory.
#include <QString>

class CGUserData;

class CDefWriteProgData
{
public:
    static int& App();
    static QString& CustomApp();
    static QString& UserDefaultTemplate();
    static int& AutoCreate();
    static int& AutoCreateWorkFlow();
    static QString& AutoCreatePath();
    static int& CopyClipboard();
    static int& TextConversion();

    // An empty text stores no extension; any other is stored with a leading dot.
    static void SetExt(const QString& ext);
    static QString GetExtWithDot();
    static QString GetExt() { return GetExtWithDot(); }
    static QString GetExtWithoutDot();

    // The template the group definition file assigns to the work type, else the user's own template.
    static QString GetDefaultTemplate(const QString& workType);

private:
    static CGUserData& Record();
    static QString& _Ext();
};
