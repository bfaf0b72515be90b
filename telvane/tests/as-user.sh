#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs a test program as the user "nobody" when started as root, so that
# file permissions hold for it; as any other user it runs as that user.
if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
fi
exec "$@"
