# SPDX-License-Identifier: LGPL-2.1-or-later
"""One timed run of a benchmarked process, the runs' rotating order and a fresh
per-user state, shared by the decode bench scripts."""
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


def rotated(commands, round_number):
    """commands in this round's order: each round starts one further on, so
    that machine noise falls on all alike."""
    shift = round_number % len(commands)
    return commands[shift:] + commands[:shift]


def fresh_state_env(folder):
    """The environment with a fresh per-user state in folder: no log folder,
    so Medlox writes no log."""
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"),
               XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    return env
