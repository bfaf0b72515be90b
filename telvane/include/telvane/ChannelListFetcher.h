#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

namespace telvane {

// One HTTP GET of the channel list into memory, with a time limit and a size
// limit. Ends with exactly one of fetched() or failed().
class ChannelListFetcher : public QObject {
    Q_OBJECT
public:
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
    void checkSize(qint64 bytes);
    void finish();

    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    QTimer m_timer;
    int m_timeoutMs = 15000;
    qint64 m_maxBytes;
    bool m_timedOut = false;
    bool m_tooLarge = false;
};

} // namespace telvane
