#pragma once
// The one check of an inbox folder, for a browsed folder and for typed text alike.
#include <QString>

namespace settings {

enum : unsigned {
    IDS_BROWSE_INBOX = 10375,
    IDS_CREATE_FAILED = 11075,
    IDS_IDENT_REFUSED = 11150,
    IDS_CREATE_FOLDER = 11151,
    IDS_USER_FILE_NOT_WRITTEN = 11152,
    IDS_INBOX_NOT_ABSOLUTE = 11153,
};

// Trimmed, a trailing separator removed, absolute; then an existing folder, or one the user agrees to
// create (with its parents). False, after a message where the user gave an answer, when nothing is
// accepted; path then holds the cleaned text.
bool AcceptInboxFolder(QString& path);

// The inbox folder browser of the user topics, starting at start; the accepted folder or an empty text.
QString BrowseInboxFolder(const QString& start);

} // namespace settings
