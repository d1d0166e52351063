#pragma once
// The network configuration file ("NetConfig.ini"): where the shared and personal folders and the user
// and group definition files lie, and in which mode the programs run. Only section "SETTINGS" and its
// eight keys are the wizard's; every other line of the file stays as it is. The administrator's model
// writes all eight in one replace of the file, after a flushed copy of the old file, "<file>.bak".
#include <QString>

namespace netwizard {

class CDictNetConfiguration
{
public:
    CDictNetConfiguration(const QString& filePath, bool readNow);
    virtual ~CDictNetConfiguration() = default;

    // A missing or unreadable file reads as nothing set.
    virtual void Read();
    virtual bool AreFoldersValid() const;
    virtual bool AreDefinitionFilesValid() const;
    virtual QString GetFilePath() const { return m_filePath; }
    // -1 unset, else 0 or 1.
    virtual int GetNet() const { return m_net; }
    virtual int Get4deror() const { return m_fourDeror; }
    virtual int Get4derorManager() const; // -1 unless 4deror is on
    virtual int GetEdu() const { return m_edu; }
    // Empty unless both folders are valid; with expand, the placeholder expanded.
    virtual QString GetGlobalUserDir(bool expand) const;
    virtual QString GetLocalUserDir(bool expand) const;
    // Empty unless the folders and both definition files are valid.
    virtual QString GetUserIniFile() const;
    virtual QString GetSelectIniFile() const;

protected:
    enum Path { GlobalUserDir, LocalUserDir, UserIniFile, SelectIniFile, PathCount };
    static QString expanded(const QString& text, bool expand);
    // Whether the folder exists after its placeholder is expanded.
    static bool folderExists(const QString& text);
    void reset();

    int m_net = -1;
    int m_fourDeror = -1;
    int m_fourDerorManager = -1;
    int m_edu = -1;
    QString m_paths[PathCount]; // at most 259 characters each
    bool m_valid[PathCount] = {};
    const QString m_filePath;
};

class CAdminDictNetConfiguration : public CDictNetConfiguration
{
public:
    CAdminDictNetConfiguration(const QString& filePath, bool readNow, bool writable);

    int Get4derorManager() const override { return m_fourDerorManager; }
    QString GetGlobalUserDir(bool expand) const override { return expanded(m_paths[GlobalUserDir], expand); }
    QString GetLocalUserDir(bool expand) const override { return expanded(m_paths[LocalUserDir], expand); }
    QString GetUserIniFile() const override { return m_paths[UserIniFile]; }
    QString GetSelectIniFile() const override { return m_paths[SelectIniFile]; }
    bool IsWritable() const { return m_writable; }

    // Writes the eight keys into the target (empty: the object's own file) in one replace. A missing
    // target is made only with create: its folders, then a copy of the object's own file, else an empty
    // file. An existing file is first copied to "<file>.bak". Not writable: writes nothing, true.
    // Invalid folders whose placeholder does not expand: writes nothing, false.
    bool Write(bool create, const QString& target = QString());

    // Ignored unless writable. Numbers keep their sign (-1, 0, 1); a path of 260 characters or more
    // becomes empty.
    void SetNet(int value);
    void Set4deror(int value);
    void Set4derorManager(int value);
    void SetEdu(int value);
    void SetGlobalUserDir(const QString& path);
    void SetLocalUserDir(const QString& path);
    void SetUserIniFile(const QString& path);
    void SetSelectIniFile(const QString& path);

private:
    bool makeTarget(const QString& target) const;
    static bool backUp(const QString& target);

    bool m_writable;
};

} // namespace netwizard
