"""Runs the real programs as a user would and reads their output back message by
message.

Each message is written whole by one output call, so a run's standard output must
be an exact concatenation of the program's message formats, in some order. parse()
checks that byte for byte and returns the messages in order.

Environment (set by CTest): BIN_DIR, the programs' folder; SHIM_DIR, the test
shims' folder; SANITIZE, the sanitizers the programs were built with, if any.
"""

import os
import pty
import re
import select
import signal
import subprocess
import time
import threading
import tty
from dataclasses import dataclass
from functools import lru_cache

BIN_DIR = os.environ.get("BIN_DIR", "")
SHIM_DIR = os.environ.get("SHIM_DIR", "")
SANITIZE = os.environ.get("SANITIZE", "")

INSTANT = r"(\d\.\d{12})"
NUMBER = r"(-?\d+)"

MUTEXBENCH = {
    "creation": r"\n\nInst Tempo Criacao da Threads: " + INSTANT + r" s\n\n",
    "producer_start": r"Produtor #(\d+) iniciou\.\.\.\n",
    "consumer_start": r"Consumidor #(\d+) iniciou\.\.\.\n",
    "main_ending": r"Terminando o thread main\(\)\n",
    "main_end": r"Inst Tempo Fim da Main: " + INSTANT + r" s\n\n",
    "producer_sum": r"Soma produzida pelo Produtor #(\d+) : " + NUMBER + r"\n",
    "producer_failures": r"Soma NAO produzida pelo Produtor #(\d+) : " + NUMBER + r"\n",
    "producer_end": r"Inst Tempo Fim Produtor = " + INSTANT + r" s\n\n",
    "consumer_sum": r"Total consumido pelo Consumidor #(\d+) : " + NUMBER + r"\n",
    "consumer_failures": r"Total NAO consumido pelo Consumidor #(\d+) : " + NUMBER + r"\n",
    "consumer_end": r"Inst Tempo Fim Consumidor =  " + INSTANT + r" s\n\n",
    "latest": r"Inst tempo do Ultimo a terminar\(em s\) " + INSTANT + r" s\n",
    "title": r"\n\n===== Tempos de duracao das Threads======\n",
    "difference": r"Diferenca de tempo das threads \(maior tempo - inicial\): (-?\d+\.\d{12}) s\n",
    "maior_errop": r"Maior Numero de Erros de Algum Produtor: " + NUMBER + r" \n",
    "maior_erroc": r"Maior Numero de Erros de Algum Consumidor: " + NUMBER + r" \n",
    "producer_error": r"ERRO: impossivel criar um thread rodutor\n",
    "consumer_error": r"ERRO: impossivel criar um thread consumidor\n",
}

SPINPAIR = {
    key: MUTEXBENCH[key]
    for key in ("main_ending", "producer_start", "consumer_start", "producer_sum",
                "consumer_sum", "producer_error", "consumer_error")
}

# What both programs print on standard error when standard output fails.
WRITE_ERROR = "ERRO: impossivel escrever a saida padrao\n"

# Sequential error-exit runs per test: before the error exit held the stream's
# lock, about 1 run in 300 to 500 of each program printed a worker's message torn
# or twice under the shim's jitter, so this many runs all but surely show it.
RUNS_FOR_TORN_OUTPUT = 4000

REPORT = ("latest", "title", "difference", "maior_errop", "maior_erroc")


@dataclass
class Message:
    kind: str
    values: tuple


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str
    seconds: float


def parse(output, formats):
    """The messages of output in order; fails on any byte no format accounts for."""
    compiled = {kind: re.compile(pattern) for kind, pattern in formats.items()}
    messages, pos = [], 0
    while pos < len(output):
        for kind, pattern in compiled.items():
            match = pattern.match(output, pos)
            if match:
                messages.append(Message(kind, match.groups()))
                pos = match.end()
                break
        else:
            raise AssertionError(
                f"no message format matches at byte {pos}: {output[pos:pos + 80]!r}\n"
                f"whole output: {output!r}")
    return messages


def program(name):
    return os.path.join(BIN_DIR, name)


def shim(name):
    return os.path.join(SHIM_DIR, f"lib{name}.so")


def environment(preload=(), extra=None):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = ":".join(shim(name) for name in preload)
    env.update(extra or {})
    return env


# A run whose ring has not moved for this long, while its threads burn CPU, is
# stuck: every worker of a working run moves a value within milliseconds, on one
# CPU too.
STALL_SECONDS = 5


@lru_cache(maxsize=None)
def ring_symbols(path):
    """Where a program's ring lies in its image: {name: (offset, size)} for buffer,
    wp and rp, read with nm, and whether the image is position-independent (its
    offsets then count from where it is mapped). None when nm cannot tell."""
    try:
        listing = subprocess.run(["nm", "-S", path], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[3] in ("buffer", "wp", "rp"):
            symbols[fields[3]] = (int(fields[0], 16), int(fields[1], 16))
    if len(symbols) != 3:
        return None
    with open(path, "rb") as f:
        header = f.read(18)
    return symbols, int.from_bytes(header[16:18], "little") == 3  # ET_DYN


def ring_state(pid, path):
    """The ring of a running program: (write slot, read slot, slots), read from its
    memory; None when it cannot be read (the process has gone, or may not be
    read)."""
    found = ring_symbols(path)
    if found is None:
        return None
    symbols, relocated = found
    try:
        base = 0
        if relocated:
            real = os.path.realpath(path)
            with open(f"/proc/{pid}/maps") as maps:
                base = next(int(line.split("-")[0], 16) for line in maps
                            if line.split()[-1] == real and int(line.split()[2], 16) == 0)
        with open(f"/proc/{pid}/mem", "rb") as mem:
            def word(name):
                mem.seek(base + symbols[name][0])
                return int.from_bytes(mem.read(8), "little")
            first = base + symbols["buffer"][0]
            slot = symbols["buffer"][1] // 4
            return (word("wp") - first) // 4, (word("rp") - first) // 4, slot
    except (OSError, StopIteration, ValueError):
        return None


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stall_report(name, state, threads):
    w, r, slots = state
    held = (w - r) % slots
    if held == slots - 1:
        missing = "the ring stayed full: no consumer removed a value"
    elif held == 0:
        missing = "the ring stayed empty: no producer added a value"
    else:
        missing = "neither side took a turn"
    return (f"{name}: no value moved for {STALL_SECONDS} s while its threads kept the CPU busy; "
            f"{missing} (it holds {held} of {slots - 1} values, the write position at slot {w}, "
            f"the read position at slot {r}; {threads} threads still alive)")


def watch_rings(procs, names, stalls):
    """Until every process has ended: reads each one's ring positions and CPU time
    every 50 ms, and kills a run whose positions have not changed for
    STALL_SECONDS while it used at least a quarter of a CPU all that time (main's
    pause after the workers have ended uses none), recording why in stalls."""
    last = {}
    while any(proc.poll() is None for proc in procs):
        now = time.monotonic()
        for i, (proc, name) in enumerate(zip(procs, names)):
            if proc.poll() is not None or i in stalls:
                continue
            try:
                state, cpu = ring_state(proc.pid, program(name)), cpu_seconds(proc.pid)
                threads = len(os.listdir(f"/proc/{proc.pid}/task"))
            except OSError:
                continue
            if state is None:
                continue
            seen = last.get(i)
            if seen is None or seen[0] != state:
                last[i] = (state, now, cpu)
            elif now - seen[1] > STALL_SECONDS and cpu - seen[2] > STALL_SECONDS / 4:
                stalls[i] = stall_report(name, state, threads)
                proc.kill()
        time.sleep(0.05)


def run_all_programs(names, extras=None, preload=(), timeout=120, stdout=subprocess.PIPE,
                     preexec=None, wrapper=(), watch=False):
    """Starts one run of each program named, each with its own dict of extra
    environment, all at once, and waits for every one of them. stdout and preexec
    go to subprocess.Popen (for a standard output that cannot be written, or a CPU
    affinity); wrapper is a command that runs the program (stdbuf -oL, say). With
    watch, a run whose ring stops moving while its threads spin fails in seconds,
    saying how the ring stood (watch_rings), instead of at the timeout."""
    extras = extras or [{}] * len(names)
    began = time.monotonic()
    procs = [subprocess.Popen([*wrapper, program(name)], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=environment(preload, extra),
                              preexec_fn=preexec)
             for name, extra in zip(names, extras)]
    stalls = {}
    watcher = threading.Thread(target=watch_rings, args=(procs, names, stalls), daemon=True)
    if watch:
        watcher.start()
    runs = []
    try:
        for proc in procs:
            out, err = proc.communicate(timeout=timeout)
            runs.append(Run(proc.returncode, (out or b"").decode(), err.decode(),
                            time.monotonic() - began))
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if watch:
            watcher.join()
    if stalls:
        raise AssertionError("\n".join(stalls[i] for i in sorted(stalls)))
    return runs


def run_all(name, extras, preload=(), timeout=120, **popen):
    """One run of a program per dict of extra environment, all at once."""
    return run_all_programs([name] * len(extras), extras, preload, timeout, **popen)


def run_many(name, count, preload=(), extra=None, timeout=120, **popen):
    return run_all(name, [extra or {}] * count, preload, timeout, **popen)


def run(name, preload=(), extra=None, timeout=120, **popen):
    return run_all(name, [extra or {}], preload, timeout, **popen)[0]


def live_threads(pid):
    """How many of a process's threads are still running (not exited, not zombies)."""
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:  # exited meanwhile
            continue
        count += state not in ("Z", "X")
    return count


def run_until(name, done, timeout=120, argv=None):
    """Runs a program whose process may never exit by itself (a ThreadSanitizer
    build of spinpair outlives its last thread): standard output goes to a
    pseudo-terminal, so that the program's stdio writes each line at once. Once
    done(stdout so far) holds, waits until at most one thread is left running (the
    sanitizer's own; the workers have ended and main's thread has exited), so that
    every report a thread writes before it ends is on standard error however late
    it comes; then kills the process. Returns the run with status None when it had
    to be killed."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # no "\r\n" translation
    proc = subprocess.Popen(argv or [program(name)], stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.PIPE, env=environment())
    os.close(slave)
    began, out = time.monotonic(), b""

    def read_available(wait):
        nonlocal out
        while select.select([master], [], [], wait)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the other side is closed
                return False
            if not chunk:
                return False
            out += chunk
            wait = 0
        return True

    try:
        while not done(out.decode(errors="replace")) and proc.poll() is None:
            if time.monotonic() - began > timeout:
                raise AssertionError(f"{name} did not finish in {timeout} s: {out!r}")
            if not read_available(0.1):
                break
        # A report longer than the pipe holds would block its thread; the run is
        # killed at the timeout then, and the report read so far still fails it.
        while proc.poll() is None and live_threads(proc.pid) > 1:
            if time.monotonic() - began > timeout:
                break
            read_available(0.05)
        status = proc.poll()
        if status is None:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        _, err = proc.communicate()
        read_available(0)
    finally:
        os.close(master)
    return Run(status, out.decode(), err.decode(), time.monotonic() - began)


def index(messages, kind):
    """Position of the one message of that kind."""
    found = [i for i, m in enumerate(messages) if m.kind == kind]
    assert len(found) == 1, f"{len(found)} messages of kind {kind}: {messages}"
    return found[0]


def value(messages, kind, group=0):
    return messages[index(messages, kind)].values[group]
