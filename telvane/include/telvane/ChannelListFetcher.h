// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>

namespace telvane {

// One HTTP GET of the channel list into memory, with a size limit and a time
// limit that counts from the last byte received. Redirects are followed, one
// request per hop, only while they stay on the host that was asked, and at
// most kMaxRedirects times. Ends with exactly one of fetched() or failed();
// the reason names the host, in the user's language.
class ChannelListFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    explicit ChannelListFetcher(QObject* parent = nullptr);
    ~ChannelListFetcher() override;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    bool isBusy() const { return m_reply != nullptr; }

    // Ignored while a fetch is running.
    void fetch(const QUrl& url);

signals:
    void fetched(const QByteArray& body);
    void failed(const QString& reason);

private:
    void get(const QUrl& url);
    // True when the reply was a redirect: then the next hop has started or
    // failed() was emitted.
    bool followRedirect(QNetworkReply* reply);
    void checkSize(qint64 bytes);
    void finish();
    QString describeNetworkError(QNetworkReply::NetworkError error) const;

    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    QUrl m_url;
    QTimer m_idleTimer;
    int m_timeoutMs = 15000;
    qint64 m_maxBytes;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    int m_redirects = 0;
};

}  // namespace telvane
