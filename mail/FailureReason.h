#pragma once
// The reason of a mail or directory failure in the user's words, for the details behind a message and the
// protocol line: what the user can act on (certificate, no encryption offered, login, time-out ...).
#include <QString>
#include <QVariantList>

namespace mail {

// The reason of a result code of MailResults.h; empty for success and for codes without a reason of their own.
QString failureReason(int code);
// The reason followed by the technical text (libcurl's or libldap's), on one line each.
QString withReason(int code, const QString& detail);
// A hint for a server written without a scheme whose port is one of implicit TLS for another protocol,
// or written with a scheme that does not suit its port's usual form; empty when they agree.
QString portHint(int protocol, const QString& server, int port);
// The same as a message id and its inserts, for a message box; 0 when they agree.
unsigned portHintId(int protocol, const QString& server, int port, QVariantList* inserts);

} // namespace mail
