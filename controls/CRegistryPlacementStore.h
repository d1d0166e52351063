#pragma once
// The placement store of a running program: binary values in the current user's registry store, and the
// legacy "RDialog.ini" where the INI exchange finds it.
#include "controls/CPlacementStore.h"

class CRegistryPlacementStore : public CPlacementStore
{
public:
    std::optional<Value> read(const QString& keyPath, const QString& name) const override;
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    int readLegacyInt(const QString& section, const QString& key, int def) const override;
};
