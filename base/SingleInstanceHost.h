#pragma once
// What CSingleInstance needs of the running application object: its name and whether it was started with
// "minimized". The application class implements it and installs itself; without one, a Qt application
// object stands in (its application name, never minimised).
#include <QString>

class ISingleInstanceHost
{
public:
    virtual ~ISingleInstanceHost() = default;
    virtual QString ApplicationName() const = 0;
    // The "minimized" parameter of this start.
    virtual bool Minimized() const = 0;
};

void SetSingleInstanceHost(ISingleInstanceHost* host);
ISingleInstanceHost* GetSingleInstanceHost();
