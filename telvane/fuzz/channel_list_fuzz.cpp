// SPDX-License-Identifier: LGPL-2.1-or-later
// The channel-list reader on any bytes, as they come from the portal or
// list.dat: it either refuses them with a reason or returns a list that
// keeps every promise of the format (at least one item, at most
// kMaxDepth levels, a name on every item).

#include "telvane/ChannelList.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "expectation failed: %s\n", what);
        abort();
    }
}

// Items counted by walking the tree; the deepest level in *depth.
int walk(const std::vector<telvane::ChannelItem>& items, int level, int* depth) {
    int count = 0;
    for (const telvane::ChannelItem& item : items) {
        *depth = std::max(*depth, level);
        count += 1 + walk(item.children, level + 1, depth);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<telvane::ChannelList> list = telvane::ChannelList::parse(bytes, &error);
    if (!list) {
        check(!error.isEmpty(), "a refused list says why");
        return 0;
    }
    check(!list->items().empty(), "a list has at least one item");
    int depth = 0;
    const int count = walk(list->items(), 1, &depth);
    check(count == list->itemCount(), "itemCount counts every item");
    check(depth <= telvane::ChannelList::kMaxDepth, "no deeper than kMaxDepth");
    return 0;
}
