// SPDX-License-Identifier: LGPL-2.1-or-later
// Stands in for the host player's component, beside which the stream I/O
// library is looked for. Only its file name and folder matter.
extern "C" __attribute__((visibility("default"))) int StrovaHostComponentMarker() { return 1; }
