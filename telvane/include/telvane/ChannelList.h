// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

class QTreeWidget;

namespace telvane {

// One entry of the channel tree. A channel has a value > 0 (its number);
// a group carries 0 or less.
struct ChannelItem {
    QString name;
    qint32 value = 0;
    std::vector<ChannelItem> children;
};

// The channel list as served at "/up.asp" and kept in "list.dat": a UTF-8
// JSON array of {"name": text, "id": int32, "children": [...]} objects.
class ChannelList {
public:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxDepth = 32;

    // Checks the whole document before anything is used. On failure returns
    // nothing and says why in *error (in the user's language).
    static std::optional<ChannelList> parse(const QByteArray& bytes, QString* error);

    const std::vector<ChannelItem>& items() const { return m_items; }
    int itemCount() const;

    // Replaces the whole content of the tree. Each item keeps its value in
    // Qt::UserRole of column 0.
    void fillTree(QTreeWidget* tree) const;

private:
    std::vector<ChannelItem> m_items;
};

// The value stored in a tree item by ChannelList::fillTree.
inline constexpr int kChannelValueRole = 0x0100;  // Qt::UserRole

}  // namespace telvane
