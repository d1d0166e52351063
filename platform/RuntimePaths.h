#pragma once
// Where the programs of one user meet on this machine: lock files, sockets and shared-memory names.
// Everything lives below the user's runtime folder ($XDG_RUNTIME_DIR, else a private per-user folder),
// and every name carries the user, so two users on one terminal server never see each other's objects.
#include <QByteArray>
#include <QString>

namespace platform {

// The folder for this user's lock files and sockets, created with mode 0700. Empty when it cannot be made
// or is not private to the user.
QString runtimeDir();

// Settles this process's runtime folder before anything looks for it: $XDG_RUNTIME_DIR where it is the
// user's own and private; else <TMPDIR or /tmp>/runtime-<uid> where it is; else, as another user may have
// made that name first, a private folder in the user's home (~/.cache/zuruzi-runtime-<host>). Sets
// $XDG_RUNTIME_DIR to it. false when there is none, with the reason in *why.
bool settleRuntimeFolder(QString* why);

// A file-name component for an arbitrary object name: letters, digits, '.', '-' and '_' stay, everything
// else is written as %XX; long names are shortened and end in a hash, so different names never meet.
QString encodeObjectName(const QString& name, int maxLength = 80);

// The path of the runtime file of an object: <runtimeDir>/<encoded name><suffix>.
QString runtimeFile(const QString& name, const QString& suffix);

// The POSIX shared-memory name of a named block for this user and runtime folder.
QByteArray sharedMemoryName(const QString& name);

} // namespace platform
