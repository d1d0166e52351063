#pragma once
// What the about box asks the application about: the memory card or recorder in use (the recorders
// library answers) and the adapter that a client program reports. The application object implements
// these; the about box finds them by casting the application object, or takes the ones set here.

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
// Null removes; the caller keeps ownership.
void Set(IAboutCardInfo* card, IAdapterInfoContainer* adapter);
IAboutCardInfo* Card(); // the one set, else the application object when it implements it
IAdapterInfoContainer* Adapter();
} // namespace AboutInfoSources
