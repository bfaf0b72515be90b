// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ChannelListFetcher.h"

#include "telvane/Addresses.h"
#include "telvane/ChannelList.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace telvane {

// The timer measures silence, not the whole download; get() and its handlers restart it.
ChannelListFetcher::ChannelListFetcher(QObject* parent)
    : QObject(parent), m_maxBytes(ChannelList::kMaxBytes) {
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        // Set before abort(), which emits finished() and so runs finish() before it returns;
        // finish() reads this flag to report a timeout.
        m_timedOut = true;
        if (QNetworkReply* reply = m_reply) reply->abort();
    });
}

ChannelListFetcher::~ChannelListFetcher() {
    if (m_reply) {
        // Disconnected first, because abort() emits finished(), which would otherwise run finish()
        // and send a signal from an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

// A call during a running download is dropped without a signal. m_url keeps the address first
// asked for through all redirects: messages name its host, and followRedirect() compares each
// target with it.
void ChannelListFetcher::fetch(const QUrl& url) {
    if (isBusy()) return;
    m_url = url;
    m_redirects = 0;
    get(url);
}

// Sends one request, the first or a redirect hop. The two flags belong to a single request and are
// cleared here, while m_redirects counts across hops and is reset only in fetch().
void ChannelListFetcher::get(const QUrl& url) {
    m_timedOut = false;
    m_tooLarge = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Redirects are followed here, one request per hop, each looked at
    // before it is followed: only the host that was asked serves the list.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        m_idleTimer.start(m_timeoutMs);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit ends the download before the body is fetched. Servers
        // may omit the length, so the received bytes are checked as well.
        if (length.isValid()) checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // A slow line that still delivers is not cut: the limit counts from the last byte.
        m_idleTimer.start(m_timeoutMs);
        checkSize(received);
    });
    connect(reply, &QNetworkReply::finished, this, &ChannelListFetcher::finish);
    // Covers the time before the first header arrives, when no handler has restarted the timer
    // yet.
    m_idleTimer.start(m_timeoutMs);
}

// Returns true when the reply was a redirect and has been dealt with, by a new request or by
// failed(); finish() must then do nothing more. False means it is no redirect and finish() judges
// it.
bool ChannelListFetcher::followRedirect(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status > 399 || target.isEmpty()) return false;
    const QString host = m_url.authority();
    const QUrl resolved = reply->url().resolved(target);
    if (!isWebAddress(resolved)) {
        emit failed(describeNetworkError(QNetworkReply::ProtocolUnknownError));
    } else if (!isOnHost(host, resolved)) {
        emit failed(QStringLiteral("门户主机 %1 把列表下载转向了另一台主机 %2，已拒绝")
                        .arg(host, resolved.authority()));
    } else if (m_redirects >= kMaxRedirects) {
        emit failed(describeNetworkError(QNetworkReply::TooManyRedirectsError));
    } else {
        ++m_redirects;
        get(resolved);
    }
    return true;
}

// Called with the announced length and with the bytes received so far. The flag is set before
// abort() because finish() runs inside that call, and it keeps a second report from aborting
// again.
void ChannelListFetcher::checkSize(qint64 bytes) {
    QNetworkReply* reply = m_reply;
    if (bytes > m_maxBytes && reply && !m_tooLarge) {
        m_tooLarge = true;
        reply->abort();
    }
}

// Runs once for each request, aborted ones included. Each path ends in one signal, or in none when
// followRedirect() has sent the next request. The order of the tests decides which cause the user
// reads.
void ChannelListFetcher::finish() {
    m_idleTimer.stop();
    QNetworkReply* reply = m_reply;
    // Cleared before followRedirect(), which stores the next hop's reply here; clearing it later
    // would lose that reply.
    m_reply = nullptr;
    if (!reply) return;
    // Deleted later, not now: the reply is still emitting finished(), and the code below still
    // reads from it.
    reply->deleteLater();

    const QString host = m_url.authority();
    // The own flags come before reply->error(): an aborted reply only says that it was cancelled,
    // not whether silence or size was the reason.
    if (m_timedOut) {
        emit failed(QStringLiteral("门户主机 %1 已有 %2 秒没有送来数据（超时）")
                        .arg(host)
                        .arg(m_timeoutMs / 1000.0));
        return;
    }
    if (m_tooLarge) {
        emit failed(
            QStringLiteral("门户主机 %1 送来的列表过大（超过 %2 字节）").arg(host).arg(m_maxBytes));
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Qt numbers its errors in groups, and those from ContentAccessDenied upwards follow the
    // connection and proxy errors. A broken connection therefore never counts as a redirect, even
    // if a redirect status had already arrived.
    if ((error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied) &&
        followRedirect(reply))
        return;
    // A failure below HTTP (the connection, a proxy) is named as such: the
    // status of the last reply seen then says nothing about the list.
    const bool belowHttp =
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
    if (belowHttp) {
        emit failed(describeNetworkError(error));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only 200 carries a list, so 204 is refused too. A 404 sets a Qt error as well, but it is not
    // below HTTP and is reported here by its status.
    if (status.isValid() && status.toInt() != 200) {
        emit failed(QStringLiteral("门户主机 %1 返回 HTTP %2").arg(host).arg(status.toInt()));
        return;
    }
    if (error != QNetworkReply::NoError) {
        emit failed(describeNetworkError(error));
        return;
    }
    const QByteArray body = reply->readAll();
    // Measured again on the bytes handed on, since checkSize() saw only the announced length and
    // the progress figures.
    if (body.size() > m_maxBytes) {
        emit failed(
            QStringLiteral("门户主机 %1 送来的列表过大（超过 %2 字节）").arg(host).arg(m_maxBytes));
        return;
    }
    if (body.isEmpty()) {
        emit failed(QStringLiteral("门户主机 %1 送来的列表为空").arg(host));
        return;
    }
    emit fetched(body);
}

// Takes a code instead of the reply, so that followRedirect() can use it for refusals of its own,
// where the reply itself carries no such error. Codes without a text of their own are shown by
// number.
QString ChannelListFetcher::describeNetworkError(QNetworkReply::NetworkError error) const {
    // Qt's own error strings are English: the user reads Chinese.
    const QString host = m_url.authority();
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("无法连接门户主机 %1（连接被拒绝）").arg(host);
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到门户主机 %1").arg(host);
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("门户主机 %1 中途断开了连接").arg(host);
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接门户主机 %1 超时").arg(host);
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("门户主机 %1 转向的次数过多").arg(host);
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("门户主机 %1 转向了不安全的地址").arg(host);
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("门户主机 %1 把列表下载转向了不支持的地址").arg(host);
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return QStringLiteral("无法通过代理服务器连接门户主机 %1").arg(host);
        default:
            return QStringLiteral("下载门户主机 %1 的列表时出错（网络错误代码 %2）")
                .arg(host)
                .arg(error);
    }
}

}  // namespace telvane
