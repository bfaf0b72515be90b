# SPDX-License-Identifier: LGPL-2.1-or-later
# The release's version: the one place it is kept. The native build
# (Medlox, Telvane, the packages) and Lobrix's Windows build both read it.
set(STROVA_VERSION 4.0.0.0)
