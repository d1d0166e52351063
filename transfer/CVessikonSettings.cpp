/*
 * Keeps one settings object and its file path consistent between threads. Each method here holds
 * the lock for its whole body, and the lock is not recursive, so none may call another. m_inFile
 * ties them together: a load or save at m_path sets it, a changed value or path clears it, and
 * Save skips the write while it holds.
 */
#include "transfer/CVessikonSettings.h"

#include <QFileInfo>

CVessikonData CVessikonSettings::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

void CVessikonSettings::Load(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_data.Load(&path);
    // A load from a path other than m_path leaves this false, so the next Save writes m_path.
    m_inFile = !m_path.isEmpty() && path == m_path && QFileInfo::exists(path);
}

void CVessikonSettings::SetPath(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (path != m_path) m_inFile = false;
    m_path = path;
}

QString CVessikonSettings::Path() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path;
}

bool CVessikonSettings::Save()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_inFile && QFileInfo::exists(m_path)) return true;
    m_inFile = !m_path.isEmpty() && m_data.Save(&m_path);
    return m_inFile;
}

bool CVessikonSettings::Apply(const CVessikonData& edited)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_data = edited;
    m_inFile = !m_path.isEmpty() && m_data.Save(&m_path);
    return m_inFile;
}

void CVessikonSettings::TakeJobChanges(const CVessikonData& before, const CVessikonData& after)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Comparing with before carries over just what the job changed, so a value the sheet applied
    // meanwhile survives.
    if (after.GetSaveCopyPath(0) != before.GetSaveCopyPath(0)) {
        m_data.SetSaveCopyPath(after.GetSaveCopyPath(0));
        m_inFile = false;
    }
    if (after.GetEmailSavePath(0) != before.GetEmailSavePath(0)) {
        m_data.SetEmailSavePath(after.GetEmailSavePath(0));
        m_inFile = false;
    }
    if (after.GetDeviceDrive() != before.GetDeviceDrive()) {
        m_data.SetDeviceDrive(after.GetDeviceDrive());
        m_inFile = false;
    }
    m_data.LoadCopyLists();
}
