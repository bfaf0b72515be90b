#include "telvane/ChannelListFetcher.h"

#include "telvane/ChannelList.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace telvane {

ChannelListFetcher::ChannelListFetcher(QObject* parent)
    : QObject(parent), m_maxBytes(ChannelList::kMaxBytes)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (QNetworkReply* reply = m_reply)
            reply->abort();
    });
}

ChannelListFetcher::~ChannelListFetcher()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void ChannelListFetcher::fetch(const QUrl& url)
{
    if (isBusy())
        return;
    m_timedOut = false;
    m_tooLarge = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { checkSize(received); });
    connect(reply, &QNetworkReply::finished, this, &ChannelListFetcher::finish);
    m_timer.start(m_timeoutMs);
}

void ChannelListFetcher::checkSize(qint64 bytes)
{
    QNetworkReply* reply = m_reply;
    if (bytes > m_maxBytes && reply && !m_tooLarge) {
        m_tooLarge = true;
        reply->abort();
    }
}

void ChannelListFetcher::finish()
{
    m_timer.stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();

    if (m_timedOut) {
        emit failed(QStringLiteral("连接服务器超时（%1 秒）").arg(m_timeoutMs / 1000.0));
        return;
    }
    if (m_tooLarge) {
        emit failed(QStringLiteral("列表过大（超过 %1 字节）").arg(m_maxBytes));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        emit failed(QStringLiteral("服务器返回 HTTP %1").arg(status.toInt()));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit failed(QStringLiteral("下载失败：%1").arg(reply->errorString()));
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.size() > m_maxBytes) {
        emit failed(QStringLiteral("列表过大（超过 %1 字节）").arg(m_maxBytes));
        return;
    }
    if (body.isEmpty()) {
        emit failed(QStringLiteral("服务器返回的列表为空"));
        return;
    }
    emit fetched(body);
}

} // namespace telvane
