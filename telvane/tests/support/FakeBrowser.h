// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "telvane/PortalBrowser.h"

#include <QList>

// Records every address given to the browser instead of loading it, and
// counts reloads.
class FakeBrowser : public telvane::PortalBrowser {
    Q_OBJECT
public:
    using PortalBrowser::PortalBrowser;

    void setAddress(const QUrl& address) override { addresses.append(address); }
    QUrl address() const override { return addresses.isEmpty() ? QUrl() : addresses.last(); }
    void reload() override { ++reloads; }
    void leaveFullScreen() override { emit fullScreenChanged(false); }

    QList<QUrl> addresses;
    int reloads = 0;
};
