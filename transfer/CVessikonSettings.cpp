#include "transfer/CVessikonSettings.h"

CVessikonData CVessikonSettings::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

void CVessikonSettings::Load(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_data.Load(&path);
}

void CVessikonSettings::SetPath(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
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
    return !m_path.isEmpty() && m_data.Save(&m_path);
}

bool CVessikonSettings::Apply(const CVessikonData& edited)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_data = edited;
    return !m_path.isEmpty() && m_data.Save(&m_path);
}

void CVessikonSettings::TakeJobChanges(const CVessikonData& before, const CVessikonData& after)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (after.GetSaveCopyPath(0) != before.GetSaveCopyPath(0)) m_data.SetSaveCopyPath(after.GetSaveCopyPath(0));
    if (after.GetEmailSavePath(0) != before.GetEmailSavePath(0)) m_data.SetEmailSavePath(after.GetEmailSavePath(0));
    if (after.GetDeviceDrive() != before.GetDeviceDrive()) m_data.SetDeviceDrive(after.GetDeviceDrive());
    m_data.LoadCopyLists();
}
