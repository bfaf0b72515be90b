# SPDX-License-Identifier: LGPL-2.1-or-later
"""One timed run of a benchmarked process, shared by the decode bench scripts."""
import os
import subprocess
import sys
import tempfile
import time


def run_measured(command, env=None, keep_output=True):
    """Wall seconds, resource usage (os.wait4's: ru_maxrss, ru_minflt,
    ru_utime, ...) and standard output (empty unless keep_output) of one run
    of command; exits with its error output when it fails."""
    with tempfile.TemporaryFile() as err:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL,
                                   stderr=err, env=env)
        out = b""
        if keep_output:
            out = process.stdout.read()
            process.stdout.close()
        # Reaped here, not by subprocess, so that the figures are this child's own.
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(command)} failed ({process.returncode}): "
                     f"{err.read().decode(errors='replace').strip()}")
    return wall, usage, out.decode()
