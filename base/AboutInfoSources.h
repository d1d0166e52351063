#pragma once
// What the about box asks the application about: the memory card or recorder in use and the adapter that
// a client program reports. Both are filled later: the card by the recorders-and-cards library, the adapter
// by the transfer program's application object. The about box takes the ones in the service root, else
// casts the application object; without either it shows no card and no adapter.

#include <QString>

class IAboutCardInfo
{
public:
    virtual ~IAboutCardInfo() = default;
    // True when a recorder or card is online at the card's root folder; then its serial number and
    // its readable firmware version.
    virtual bool GetOnlineCardInfo(QString& serial, QString& version) = 0;
};

class IAdapterInfoContainer
{
public:
    virtual ~IAdapterInfoContainer() = default;
    virtual bool GetAdapterInfo(int& state, QString& name, QString& serial, QString& version) = 0;
};

namespace AboutInfoSources {
// Installs both in the service root; null removes; the caller keeps ownership.
void Set(IAboutCardInfo* card, IAdapterInfoContainer* adapter);
IAboutCardInfo* Card(); // the one set, else the application object when it implements it
IAdapterInfoContainer* Adapter();
} // namespace AboutInfoSources
