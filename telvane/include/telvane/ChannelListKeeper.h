// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/ChannelList.h"
#include "telvane/ShellConfig.h"

#include <QObject>
#include <QString>

namespace telvane {

class ChannelListFetcher;

// The channel list workflow: loads the list file at start, syncs it with the
// portal, checks every download whole before the file is replaced, and says
// what happened. The window only fills the tree and shows the messages.
class ChannelListKeeper : public QObject {
    Q_OBJECT
public:
    explicit ChannelListKeeper(const ShellConfig& config, QObject* parent = nullptr);
    ~ChannelListKeeper() override;

    QString path() const { return m_path; }
    bool isSyncing() const;

    // Loads the file; syncs instead when it is missing or cannot be used.
    void loadAtStart();
    // Fetches the list from the portal, saves it and loads it.
    void sync();

signals:
    // A list to show, from the file or from the portal; it replaces the tree.
    void loaded(const telvane::ChannelList& list);
    // Something the user should read: why a list could not be used or kept.
    void warning(const QString& text);
    // The end of each sync: ok when the list was fetched, saved and loaded.
    void syncFinished(bool ok);
    // sync() was asked while one was still running; nothing new was started.
    void syncAlreadyRunning();

private:
    void onFetched(const QByteArray& body);
    void onFetchFailed(const QString& reason);
    void take(const ChannelList& list);

    QString m_path;
    Hosts m_hosts;
    bool m_createFolder;
    bool m_hasList = false;
    ChannelListFetcher* m_fetcher;
};

}  // namespace telvane
