#pragma once
// Writes into folders other users share. A symbolic link there may have been planted by another user to
// aim this user's write at a file of her own: a link is followed in a write only where nobody else could
// have put it there (the kernel's rule for protected links), and the files made there take the mode the
// umask gives, so the office's group can read them.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform::LinkSafety {

// Whether a writer may follow the symbolic link (lstat) in that folder (stat): the link is the writer's or
// root's, and so is the folder, which nobody else may change (no write for group or others, unless it is
// sticky, or its group is the writer's private group).
bool MayFollow(const struct stat& link, const struct stat& folder);

// path with every link resolved that MayFollow allows (no link left in it up to the first name that does
// not exist yet). On a link it does not allow: empty, and *error names the file and the link.
QByteArray ResolveForWrite(const QByteArray& path, QString* error);

// Opens path, whose links were resolved (ResolveForWrite), refusing any link still or newly in it: ELOOP.
// A kernel without the check opens with O_NOFOLLOW (the last name only).
int OpenWithoutLinks(const QByteArray& path, int flags, mode_t mode = 0);

// The mode a new file of this process gets: 0666 less the umask.
mode_t NewFileMode();

// Replaces the file at path by one holding bytes: written beside it with a new name, flushed, renamed over
// it. The new file takes the owner, group and mode of like where given, else keeps those of the file it
// replaces, else has NewFileMode(). A link followed only as ResolveForWrite allows. false with *error
// (naming the file).
bool ReplaceWhole(const QString& path, const QByteArray& bytes, QString* error, const struct stat* like = nullptr);

} // namespace platform::LinkSafety
