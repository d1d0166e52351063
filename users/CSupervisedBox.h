#pragma once
// A further inbox folder a user watches besides the own one: relative to the global user folder, or
// absolute.
#include <QString>

class CSupervisedBox
{
public:
    CSupervisedBox() = default;
    CSupervisedBox(const QString& path, bool active, bool ownInbox)
        : m_Path(path)
        , m_Active(active)
        , m_OwnInbox(ownInbox)
    { }

    void SetActive(bool active) { m_Active = active; }
    bool GetActive() const { return m_Active; }
    void SetIsOwnInBox(bool own) { m_OwnInbox = own; }
    bool GetIsOwnInBox() const { return m_OwnInbox; }

    QString GetPathRaw() const { return m_Path; }
    QString& GetPath() { return m_Path; }
    // The folder made absolute under the running application's global user folder.
    QString GetPath() const;

    // The flag word stored as "SupervisionInbox<n>": bit 0 active, bit 1 own inbox.
    int PackedFlags() const { return (m_Active ? 1 : 0) | (m_OwnInbox ? 2 : 0); }

    bool operator==(const CSupervisedBox&) const = default;

private:
    QString m_Path;
    bool m_Active = false;
    bool m_OwnInbox = false;
};
