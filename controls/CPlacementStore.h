#pragma once
// Where resizable dialogs keep their window placement: binary values under a registry key path (relative
// to the current user's root), and the read-only legacy file "RDialog.ini". By default the registry store
// and the INI reader stand behind this interface; tests may install the in-memory form.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

class CPlacementStore
{
public:
    struct Value
    {
        QByteArray data;
        bool binary = true; // REG_BINARY
    };

    virtual ~CPlacementStore() = default;
    // The value name of the key path; nothing when the key or value is missing.
    virtual std::optional<Value> read(const QString& keyPath, const QString& name) const = 0;
    virtual bool write(const QString& keyPath, const QString& name, const QByteArray& data) = 0;
    // An integer of the legacy file (key names ignore case); def when missing.
    virtual int readLegacyInt(const QString& section, const QString& key, int def) const = 0;

    // The store the dialogs use: the registry store unless another one is installed.
    static CPlacementStore& current();
    static void setCurrent(CPlacementStore* store);
};

class CMemoryPlacementStore : public CPlacementStore
{
public:
    std::optional<Value> read(const QString& keyPath, const QString& name) const override;
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    int readLegacyInt(const QString& section, const QString& key, int def) const override;

    void setValue(const QString& keyPath, const QString& name, const Value& value);
    void setLegacy(const QString& section, const QString& key, int value);
    void clear();

private:
    static QString id(const QString& a, const QString& b) { return a.toLower() + QChar(0) + b.toLower(); }
    mutable QMutex m_mutex;
    QHash<QString, Value> m_values;
    QHash<QString, int> m_legacy;
};
