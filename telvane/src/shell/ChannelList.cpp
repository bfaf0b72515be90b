// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/ChannelList.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTreeWidget>

#include <cmath>
#include <limits>

namespace telvane {

namespace {

// JSON numbers arrive as doubles. 7 and 7.0 pass; 7.5, 2147483648 and a missing value are refused,
// leaving *out untouched. The range is checked before the cast, which is undefined for a double
// that does not fit.
bool toInt32(const QJsonValue& value, qint32* out) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max())
        return false;
    *out = static_cast<qint32>(number);
    return true;
}

// Reads one level and calls itself for children, with depth counting from 1 at the top. It stops
// at the first bad entry, sets *error and may leave items partly filled, so the caller must drop
// them on false.
bool parseItems(const QJsonArray& array, int depth, std::vector<ChannelItem>* items,
                QString* error) {
    // Checked on entry, before any element is read: this bounds the recursion, and even an empty
    // children array one level too deep is refused.
    if (depth > ChannelList::kMaxDepth) {
        *error = QStringLiteral("列表层级过深（超过 %1 层）").arg(ChannelList::kMaxDepth);
        return false;
    }
    items->reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            *error = QStringLiteral("列表项不是对象");
            return false;
        }
        const QJsonObject object = element.toObject();
        ChannelItem item;
        // The name is read before the id so that the later messages can say which entry is wrong.
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!name.isString()) {
            *error = QStringLiteral("列表项缺少名称（name）");
            return false;
        }
        item.name = name.toString();
        if (!toInt32(object.value(QLatin1String("id")), &item.value)) {
            *error = QStringLiteral("“%1”的编号（id）不是 32 位整数").arg(item.name);
            return false;
        }
        const QJsonValue children = object.value(QLatin1String("children"));
        // Only a missing key makes a leaf without further checks. An explicit null is not
        // undefined and fails as a non-array, while an empty array gives an item without children.
        if (!children.isUndefined()) {
            if (!children.isArray()) {
                *error = QStringLiteral("“%1”的子项（children）不是数组").arg(item.name);
                return false;
            }
            if (!parseItems(children.toArray(), depth + 1, &item.children, error)) return false;
        }
        items->push_back(std::move(item));
    }
    return true;
}

// Counts groups as well as their entries: one group holding two channels gives 3.
int countItems(const std::vector<ChannelItem>& items) {
    int count = 0;
    for (const ChannelItem& item : items) count += 1 + countItems(item.children);
    return count;
}

// Builds the items without a tree. Each subtree belongs to its parent item through addChildren(),
// and the top ones belong to the caller until a tree takes them, as in fillTree().
QList<QTreeWidgetItem*> makeTreeItems(const std::vector<ChannelItem>& items) {
    QList<QTreeWidgetItem*> result;
    result.reserve(static_cast<qsizetype>(items.size()));
    for (const ChannelItem& item : items) {
        auto* treeItem = new QTreeWidgetItem(QStringList{item.name});
        treeItem->setData(0, kChannelValueRole, item.value);
        if (!item.children.empty()) treeItem->addChildren(makeTreeItems(item.children));
        result.append(treeItem);
    }
    return result;
}

}  // namespace

// Gives a list only when the whole text is good; one bad entry rejects it all. On success *error
// is left as it was, and error may be null.
std::optional<ChannelList> ChannelList::parse(const QByteArray& bytes, QString* error) {
    QString reason;
    if (bytes.isEmpty()) {
        reason = QStringLiteral("列表为空");
    } else if (bytes.size() > kMaxBytes) {
        reason = QStringLiteral("列表过大（超过 %1 MiB）").arg(kMaxBytes / (1024 * 1024));
    } else {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            // Qt's description of the JSON error is English: the offset is enough.
            reason = QStringLiteral("列表格式错误（第 %1 字节附近）").arg(parseError.offset);
        } else if (!document.isArray()) {
            reason = QStringLiteral("列表格式错误（顶层不是数组）");
        } else {
            ChannelList list;
            // The list is local, so what parseItems() filled in before an error is discarded with
            // it.
            if (parseItems(document.array(), 1, &list.m_items, &reason)) {
                // "[]" is valid JSON and parses without error, but is refused here as a list
                // without entries.
                if (!list.m_items.empty()) return list;
                reason = QStringLiteral("列表中没有任何频道");
            }
        }
    }
    if (error) *error = reason;
    return std::nullopt;
}

int ChannelList::itemCount() const { return countItems(m_items); }

void ChannelList::fillTree(QTreeWidget* tree) const {
    // Painting is held back until the new items are in, so the emptied tree is not shown in
    // between.
    tree->setUpdatesEnabled(false);
    // Deletes the old items; pointers to them kept elsewhere dangle from here on.
    tree->clear();
    tree->addTopLevelItems(makeTreeItems(m_items));
    tree->setUpdatesEnabled(true);
}

}  // namespace telvane
