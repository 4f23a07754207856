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
import tty
from dataclasses import dataclass

BIN_DIR = os.environ.get("BIN_DIR", "")
SHIM_DIR = os.environ.get("SHIM_DIR", "")
SANITIZE = os.environ.get("SANITIZE", "")

INSTANT = r"(\d\.\d{12})"
NUMBER = r"(-?\d+)"

MUTEXBENCH = {
    "criacao": r"\n\nInst Tempo Criacao da Threads: " + INSTANT + r" s\n\n",
    "produtor_inicio": r"Produtor #(\d+) iniciou\.\.\.\n",
    "consumidor_inicio": r"Consumidor #(\d+) iniciou\.\.\.\n",
    "main_termina": r"Terminando o thread main\(\)\n",
    "main_fim": r"Inst Tempo Fim da Main: " + INSTANT + r" s\n\n",
    "produtor_soma": r"Soma produzida pelo Produtor #(\d+) : " + NUMBER + r"\n",
    "produtor_erros": r"Soma NAO produzida pelo Produtor #(\d+) : " + NUMBER + r"\n",
    "produtor_fim": r"Inst Tempo Fim Produtor = " + INSTANT + r" s\n\n",
    "consumidor_soma": r"Total consumido pelo Consumidor #(\d+) : " + NUMBER + r"\n",
    "consumidor_erros": r"Total NAO consumido pelo Consumidor #(\d+) : " + NUMBER + r"\n",
    "consumidor_fim": r"Inst Tempo Fim Consumidor =  " + INSTANT + r" s\n\n",
    "ultimo": r"Inst tempo do Ultimo a terminar\(em s\) " + INSTANT + r" s\n",
    "titulo": r"\n\n===== Tempos de duracao das Threads======\n",
    "diferenca": r"Diferenca de tempo das threads \(maior tempo - inicial\): (-?\d+\.\d{12}) s\n",
    "maior_errop": r"Maior Numero de Erros de Algum Produtor: " + NUMBER + r" \n",
    "maior_erroc": r"Maior Numero de Erros de Algum Consumidor: " + NUMBER + r" \n",
    "erro_produtor": r"ERRO: impossivel criar um thread rodutor\n",
    "erro_consumidor": r"ERRO: impossivel criar um thread consumidor\n",
}

SPINPAIR = {
    key: MUTEXBENCH[key]
    for key in ("main_termina", "produtor_inicio", "consumidor_inicio", "produtor_soma",
                "consumidor_soma", "erro_produtor", "erro_consumidor")
}

# What both programs print on standard error when standard output fails.
WRITE_ERROR = "ERRO: impossivel escrever a saida padrao\n"

# Sequential error-exit runs per test: before the error exit held the stream's
# lock, about 1 run in 300 to 500 of each program printed a worker's message torn
# or twice under the shim's jitter, so this many runs all but surely show it.
RUNS_FOR_TORN_OUTPUT = 4000

REPORT = ("ultimo", "titulo", "diferenca", "maior_errop", "maior_erroc")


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


def run_all(name, extras, preload=(), timeout=120, stdout=subprocess.PIPE, preexec=None):
    """Starts one run of a program per dict of extra environment, all at once, and
    waits for every one of them. stdout and preexec go to subprocess.Popen (for a
    standard output that cannot be written, or a CPU affinity)."""
    began = time.monotonic()
    procs = [subprocess.Popen([program(name)], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=environment(preload, extra),
                              preexec_fn=preexec)
             for extra in extras]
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
    return runs


def run_many(name, count, preload=(), extra=None, timeout=120, **popen):
    return run_all(name, [extra or {}] * count, preload, timeout, **popen)


def run(name, preload=(), extra=None, timeout=120, **popen):
    return run_all(name, [extra or {}], preload, timeout, **popen)[0]


def run_until(name, done, timeout=120):
    """Runs a program whose process may never exit by itself (a ThreadSanitizer
    build of spinpair outlives its last thread): standard output goes to a
    pseudo-terminal, so that the program's stdio writes each line at once, and the
    run is killed as soon as done(stdout so far) holds and standard error has
    been given a moment to receive any late report. Returns the run with status
    None when it had to be killed."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # no "\r\n" translation
    proc = subprocess.Popen([program(name)], stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.PIPE, env=environment())
    os.close(slave)
    began, out = time.monotonic(), b""
    try:
        while not done(out.decode(errors="replace")) and proc.poll() is None:
            if time.monotonic() - began > timeout:
                raise AssertionError(f"{name} did not finish in {timeout} s: {out!r}")
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    out += os.read(master, 4096)
                except OSError:  # the other side is closed
                    break
        time.sleep(0.5)
        status = proc.poll()
        if status is None:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        _, err = proc.communicate()
        while select.select([master], [], [], 0)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    finally:
        os.close(master)
    return Run(status, out.decode(), err.decode(), time.monotonic() - began)


class WriteFailureTests:
    """For a TestCase naming its PROGRAM: output that cannot be written ends the
    run with status 1 and one line on standard error, never with status 0."""

    PROGRAM = ""

    def check_failed(self, result):
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stderr, WRITE_ERROR)

    def test_output_to_full_device(self):
        with open("/dev/full", "wb") as full:
            self.check_failed(run(self.PROGRAM, stdout=full))

    def test_output_closed(self):
        self.check_failed(run(self.PROGRAM, stdout=subprocess.DEVNULL,
                              preexec=lambda: os.close(1)))


def check_unwritable_output_keeps_creation_status(test, name):
    """The thread-creation failure's status stands even when nothing can be
    written."""
    with open("/dev/full", "wb") as full:
        result = run(name, ["thread_shim"], {"THREAD_SHIM_FAIL": "1"}, stdout=full)
    test.assertEqual(result.status, 255)


def index(messages, kind):
    """Position of the one message of that kind."""
    found = [i for i, m in enumerate(messages) if m.kind == kind]
    assert len(found) == 1, f"{len(found)} messages of kind {kind}: {messages}"
    return found[0]


def value(messages, kind, group=0):
    return messages[index(messages, kind)].values[group]
