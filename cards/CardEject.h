#pragma once
// Ejecting the maker's recorders and card readers on this machine through UDisks2 (system bus): every
// block device whose USB vendor id is 7f31 or eeff, on a removable drive, is unmounted, then its drive
// is powered off. A device whose vendor id cannot be read is never ejected.
#include "platform/ServiceRoot.h"

#include <QString>

#include <functional>

namespace CardEject {

// One attempt; true when at least one recorder was ejected.
bool EjectRecorders();

// The USB vendor id (four hex digits) of a block device number; libudev unless replaced.
// A slot of the service root.
using VendorIdFn = platform::ServiceFunction<struct VendorIdLookupTag, QString(quint64 deviceNumber)>;
void SetVendorIdLookup(VendorIdFn fn); // empty: libudev
// The bus to use: empty for the system bus, else a D-Bus address (tests).
void SetBusAddress(const QString& address);
// The pause between eject attempts (1000 ms).
unsigned long RetryDelayMs();
void SetRetryDelayMs(unsigned long ms);

} // namespace CardEject
