// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/sample_record.h"

#include "access/guarded_heap.h"

void PayloadRelease::operator()(uint8_t* data) const {
    // A payload the host never saw goes back as ReleaseFrame gives one back.
    TRY_free(data, "CMedlox::ReleaseFrame", __LINE__, nullptr);
}
