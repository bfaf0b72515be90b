// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ChannelListKeeper.h"

#include "telvane/Addresses.h"
#include "telvane/ChannelListFetcher.h"
#include "telvane/ChannelListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace telvane {

// Brings the channel list to the window, from the saved file when it can be read and from the
// portal host otherwise. A start tries the file first and falls back to a sync; a sync fetches,
// parses, saves and then announces the list. Results leave as signals: a list with loaded, a text
// for the user with warning, and the outcome of a fetch with syncFinished. A failure keeps the
// list that is already shown.
ChannelListKeeper::ChannelListKeeper(const ShellConfig& config, QObject* parent)
    : QObject(parent),
      m_path(config.channelListPath.isEmpty() ? defaultChannelListPath() : config.channelListPath),
      m_hosts(config.hosts),
      // The user's data folder may not exist yet; a path given by hand is used as it is.
      m_createFolder(config.channelListPath.isEmpty()),
      m_fetcher(new ChannelListFetcher(this)) {
    m_fetcher->setTimeoutMs(config.fetchTimeoutMs);
    connect(m_fetcher, &ChannelListFetcher::fetched, this, &ChannelListKeeper::onFetched);
    connect(m_fetcher, &ChannelListFetcher::failed, this, &ChannelListKeeper::onFetchFailed);
}

ChannelListKeeper::~ChannelListKeeper() = default;

bool ChannelListKeeper::isSyncing() const { return m_fetcher->isBusy(); }

// A good file ends the start here, without a fetch and so without syncFinished.
void ChannelListKeeper::loadAtStart() {
    if (!QFile::exists(m_path)) {
        sync();
        return;
    }
    QByteArray bytes;
    QString error;
    std::optional<ChannelList> list;
    // Reading and parsing write to the same error, so the warning below names whichever step
    // failed.
    if (readChannelListFile(m_path, &bytes, &error)) list = ChannelList::parse(bytes, &error);
    if (!list) {
        // The file stays as it is until a sync brings a good list.
        emit warning(QStringLiteral("频道列表文件 %1 无法载入：%2。\n将从门户主机 %3 同步列表。")
                         .arg(m_path, error, m_hosts.portal));
        sync();
        return;
    }
    take(*list);
}

void ChannelListKeeper::sync() {
    // One fetch at a time: a second request gets its own signal and does not disturb the fetch
    // under way.
    if (m_fetcher->isBusy()) {
        emit syncAlreadyRunning();
        return;
    }
    m_fetcher->fetch(QUrl(pageAddress(m_hosts, Page::ChannelList)));
}

void ChannelListKeeper::onFetched(const QByteArray& body) {
    // The whole body is checked before the file or the tree is touched.
    QString error;
    const std::optional<ChannelList> list = ChannelList::parse(body, &error);
    if (!list) {
        // A body that does not parse ends as a failed fetch does, with one warning and one
        // syncFinished(false).
        onFetchFailed(QStringLiteral("门户主机 %1 送来的列表有误：%2").arg(m_hosts.portal, error));
        return;
    }
    if (m_createFolder) QDir().mkpath(QFileInfo(m_path).absolutePath());
    const bool saved = writeChannelListFile(m_path, body, &error);
    // The list is handed on even when saving failed, so the user has the new channels for this
    // session.
    take(*list);
    if (!saved) {
        // The next start reads whatever the file holds: say which.
        const QString nextStart = QFileInfo::exists(m_path)
                                      ? QStringLiteral("下次启动时仍会载入这个文件里原有的旧列表。")
                                      : QStringLiteral("下次启动时会重新从门户主机同步列表。");
        emit warning(QStringLiteral("列表已载入，但未能保存到 %1：%2。\n%3\n"
                                    "请修正这个问题后再用“在线更新 → 同步列表”，"
                                    "或用 --list-file 指定一个可以写入的文件。")
                         .arg(m_path, error, nextStart));
        emit syncFinished(false);
        return;
    }
    emit syncFinished(true);
}

void ChannelListKeeper::onFetchFailed(const QString& reason) {
    const QString outcome =
        m_hasList ? QStringLiteral("当前列表保持不变。")
                  : QStringLiteral("目前还没有频道列表，稍后可用“在线更新 → 同步列表”再试。");
    emit warning(
        QStringLiteral("列表更新失败：%1。\n请检查网络连接，或用 --host 指定正确的门户主机。\n%2")
            .arg(reason, outcome));
    emit syncFinished(false);
}

void ChannelListKeeper::take(const ChannelList& list) {
    // Never set back to false: after the first list, a failed sync reports that the current one
    // stays.
    m_hasList = true;
    emit loaded(list);
}

}  // namespace telvane
