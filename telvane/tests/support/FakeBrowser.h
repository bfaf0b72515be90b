#pragma once

#include "telvane/PortalBrowser.h"

#include <QList>

// Records every address given to the browser instead of loading it.
class FakeBrowser : public telvane::PortalBrowser {
    Q_OBJECT
public:
    using PortalBrowser::PortalBrowser;

    void setAddress(const QUrl& address) override { addresses.append(address); }
    QUrl address() const override { return addresses.isEmpty() ? QUrl() : addresses.last(); }

    QList<QUrl> addresses;
};
