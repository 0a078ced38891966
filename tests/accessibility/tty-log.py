#!/usr/bin/python3
"""Runs a command that writes a log file, giving it a terminal to write to
instead, and copies what arrives there to the real file as it comes.

usage: tty-log.py <file> <command> [arguments...]   ({tty} in an argument: the terminal's path)

Python (Orca) keeps a log file's lines in a buffer until it closes the file,
but writes each line out at once to a terminal; through the terminal the log
can be read while the command runs. A TERM, INT or HUP for this process is
passed on to the command, which is killed if it has not ended 5 s later (its
log is already out); the exit status is the command's."""

import os
import pty
import select
import signal
import subprocess
import sys
import time
import tty


def main():
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    command = [argument.replace("{tty}", name) for argument in sys.argv[2:]]
    child = subprocess.Popen(command)
    told = []

    def pass_on(received, _):
        child.send_signal(received)
        told.append(time.monotonic())

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, pass_on)
    with open(sys.argv[1], "ab", buffering=0) as out:
        while True:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                out.write(os.read(master, 65536))
            elif child.poll() is not None:
                break
            elif told and time.monotonic() - told[0] > 5:
                child.kill()
    sys.exit(child.returncode if child.returncode >= 0 else 128 - child.returncode)


if __name__ == "__main__":
    main()
