#pragma once
// How the adapter talks to the local server: one place that configures network managers and
// requests, and counts what is sent.

#include <QByteArray>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace tavrel::localnet {

// Answers past this size are aborted while they arrive.
inline constexpr qint64 maxBodyBytes = 1 << 20;

// No proxy, no cookies, no cache, redirects never followed.
void configure(QNetworkAccessManager& network);
QNetworkRequest request(const QUrl& url);
// The base's path with `tail` appended ("/models", "/chat/completions").
QUrl endpoint(const QUrl& base, const char* tail);

// Sends a GET (empty body) or a POST of JSON, counting it. Aborts the reply once its body grows
// past maxBodyBytes (the reply's property "tooLarge" is then set).
QNetworkReply* get(QNetworkAccessManager& network, const QUrl& url);
QNetworkReply* post(QNetworkAccessManager& network, const QUrl& url, const QByteArray& json);

long sent();

}  // namespace tavrel::localnet
