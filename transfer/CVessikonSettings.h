#pragma once
// The application's one instance of the transfer settings behind one lock. A job works on a snapshot
// taken at its start; the settings sheet's result, the job's own changes and the save take the lock.
#include "transfer/CVessikonData.h"

#include <QString>

#include <mutex>

class CVessikonSettings
{
public:
    CVessikonData Snapshot() const;
    // Loads the settings from path (a missing file gives the defaults) and its copy lists.
    void Load(const QString& path);
    // The file Save writes.
    void SetPath(const QString& path);
    QString Path() const;
    // Writes the settings to the path; nothing when the file there holds them already (loaded from it or
    // saved, and unchanged since), so an end that changed nothing leaves the file as it is.
    bool Save();
    // Takes the sheet's copy over and saves it.
    bool Apply(const CVessikonData& edited);
    // What a job changed in its snapshot (backup and mail-copy folders, the
    // recorder drive) goes back into the settings;
    // the copy lists are read again from their file, which the job wrote.
    void TakeJobChanges(const CVessikonData& before, const CVessikonData& after);
    // Runs fn on the settings under the lock.
    template<class Fn> auto With(Fn fn)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_inFile = false;
        return fn(m_data);
    }

private:
    mutable std::mutex m_lock;
    CVessikonData m_data;
    QString m_path;
    bool m_inFile = false; // the file at m_path holds m_data
};
