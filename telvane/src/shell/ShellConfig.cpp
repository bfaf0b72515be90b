// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ShellConfig.h"

#include <QRegularExpression>

namespace telvane {

Hosts builtInHosts() {
    return Hosts{QStringLiteral(TELVANE_PORTAL_HOST), QStringLiteral(TELVANE_SPORTS_HOST),
                 QStringLiteral(TELVANE_FORUM_HOST)};
}

bool isValidHost(const QString& host) {
    // Dot-separated labels of letters, digits and inner hyphens, then an
    // optional port. No "/", "?", "#", "@" or blanks can get through.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
                       "(?::([0-9]{1,5}))?$"));
    if (host.size() > 253) return false;
    const QRegularExpressionMatch match = pattern.match(host);
    if (!match.hasMatch()) return false;
    if (match.hasCaptured(1)) {
        const int port = match.captured(1).toInt();
        if (port < 1 || port > 65535) return false;
    }
    return true;
}

}  // namespace telvane
