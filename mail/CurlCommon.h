#pragma once
// What the SMTP and POP3 connections over libcurl share.
#include "mail/ServerAddress.h"

#include <QString>

#include <curl/curl.h>

#include <memory>

namespace mail {

struct CurlDeleter
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Verified TLS as the address asks, time limits, no signals, the login through libcurl's options.
void setCommon(CURL* curl, const ServerAddress& server, const QByteArray& user, const QByteArray& password,
    const QByteArray& ca, char* errorBuffer, const char* protocols);
// The code both protocols share for a libcurl result (base: SmtpBase or Pop3Base); 0 where the caller decides.
int commonCode(CURLcode rc, int base);
// libcurl's text (and the server's answer code), without the password.
QString detailOf(CURLcode rc, const char* buffer, long response, const QString& password);
// Keeps the server's last answer line in *line for the details of a failure.
void keepServerLine(CURL* curl, QByteArray* line);
// The details of a failure of code: for the failures the reason names in the user's words (login, certificate,
// no encryption offered, no answer) only what the server itself said, else libcurl's text.
QString transportDetail(
    int code, CURLcode rc, const char* buffer, long response, const QString& password, const QByteArray& serverLine);

} // namespace mail
