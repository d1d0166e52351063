#pragma once
// What the roads of one entry share: its private temporary folders and the steps they tell the test hook
// (TransferJobTesting::SetStepHook).
#include <QString>

namespace transferjob {
// Where the runs' temporary folders go (disk: one on the disk, not in memory).
QString tempBase(bool disk);
// A fresh temporary folder below this process's folder; the folders of ended runs go first.
QString makeTempFolder(bool disk);
// Whether a folder makeTempFolder made lies on the disk: told by its place, not by the room in memory now.
bool onDisk(const QString& folder);
// Removes a temporary folder and, when it was the last one, this process's folder above it.
void removeTempFolder(const QString& folder);
// Tells the test hook, when one is installed, that the road reached step.
void step(const char* name, const QString& path);
} // namespace transferjob
