#pragma once
// A synchronous HTTP client for the engines that speak to a service directly
// (form posts, XML requests) rather than through the page fetcher. One client
// keeps its cookies from one request to the next, so a service can tie two
// requests of one lookup together.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkAccessManager;

namespace vx {

struct THttpReply
{
    int Status = 0;         // HTTP status; 0 when no reply came
    QByteArray Body;        // at most THttpClient::MaxBodyBytes
    QByteArray ContentType; // the Content-Type header as sent
    bool TimedOut = false;  // cut off at the time limit
    bool Received = false;  // a reply (any status) arrived
    // The body as text, by its byte-order mark, declared charset or meta tag.
    QString Text(QString *usedCharset = nullptr) const;
};

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

class THttpClient
{
public:
    // Most of a body that is read; the rest of a larger reply is dropped.
    static constexpr qsizetype MaxBodyBytes = 4 * 1024 * 1024;

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // Time limit of one request in milliseconds; 0 or less: none.
    int TimeOut = 5000;
    // Requests that carry a key follow no redirect: the key would go along
    // to wherever the redirect points.
    bool FollowRedirects = true;

    // Sends one request and waits for its reply, its failure or the time
    // limit. Never throws; a failure leaves Received false.
    THttpReply Send(const QByteArray &method, const QString &url, const THttpHeaders &headers = {},
                    const QByteArray &body = {});

private:
    QNetworkAccessManager *manager();
    QNetworkAccessManager *FManager = nullptr;
};

} // namespace vx
