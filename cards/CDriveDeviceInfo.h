#pragma once
// The recorder at a drive root, read once, with the root it was found at.
#include "cards/CDeviceInfo.h"

class CDriveDeviceInfo : public CDeviceInfo
{
public:
    explicit CDriveDeviceInfo(const QString& root = QString());

    void Clear() override { Reset(true); }
    // Valid and its configuration file is still there.
    virtual bool IsConnected() const;
    // Clears the device; forgetDrive also forgets the root.
    virtual void Reset(bool forgetDrive);

    const QString& GetRoot() const { return m_root; }

private:
    QString m_root;
};
