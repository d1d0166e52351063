#pragma once
// The card-access module's functions for the rest of the suite: loading, the audio switch of the
// session, and the thin wrappers of the module's commands that the audio components call while the
// module serves audio (MmcRedirect::IsActive(2)). Each wrapper works on the process's binding unless
// another is given.
#include "cards/CMmcBinding.h"

#include <QString>

#include <cstdint>

namespace MmcRedirect {

short GetSessionProtocol();
bool LoadDll();
bool UnloadDll();
bool IsAudioRedirected();

uint32_t MixerGetID(uint32_t mixerObject, uint32_t* mixerId, uint32_t flags, CMmcBinding& b = CMmcBinding::Process());
uint32_t MixerGetNumDevs(CMmcBinding& b = CMmcBinding::Process());
// Only the product name of caps is filled.
uint32_t MixerGetDevCaps(uint32_t mixerId, HlMixerCaps* caps, uint32_t size, CMmcBinding& b = CMmcBinding::Process());
uint32_t GetPreferredWaveIn(uint32_t* deviceId, CMmcBinding& b = CMmcBinding::Process());
uint32_t GetPreferredWaveOut(uint32_t* deviceId, CMmcBinding& b = CMmcBinding::Process());
uint32_t SetWaveVolume(uint32_t volume, CMmcBinding& b = CMmcBinding::Process());
uint32_t GetWaveVolume(uint32_t* volume, CMmcBinding& b = CMmcBinding::Process()); // 1 for a null pointer
uint32_t SetMainVolume(uint32_t volume, CMmcBinding& b = CMmcBinding::Process());
uint32_t GetMainVolume(uint32_t* volume, CMmcBinding& b = CMmcBinding::Process());
// The INI path goes to the module only when it is shorter than 150 characters.
int PlayerSettingsFromIni(int first, const QString& ini, CMmcBinding& b = CMmcBinding::Process());
int StoreSettingsToIni(const QString& ini, CMmcBinding& b = CMmcBinding::Process()); // nothing for a null path
int OnBeginRecord(CMmcBinding& b = CMmcBinding::Process());
int OnEndRecord(CMmcBinding& b = CMmcBinding::Process());

// Sends the file to the client when the byte sum of its contents differs from knownSum; answers the
// sum (0 when the file cannot be read, knownSum for an empty path).
uint32_t SendFileIfChanged(const QString& path, uint32_t knownSum, CMmcBinding& b = CMmcBinding::Process());

} // namespace MmcRedirect
