"""What the benchmarks share: building vort, ARC archives made once with arc, corpora of
archives with old dates, a timed run, and the check of what a conversion left."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
BENCH = TOP / "bench"
ARCHIVE_SUFFIXES = (".ARC", ".PAK", ".ZOO")
WORDS = ("the archive holds files of text and data from an old bulletin board system with "
         "programs utilities games and notes about them written long ago by many people").split()
DEFAULT_CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "vort-bench"


def log(message):
    print(message, file=sys.stderr, flush=True)


def install_deps():
    subprocess.run([str(TOP / "scripts" / "install-deps")], check=True)


def build(build_dir, build_type, targets=("vort",), options=()):
    """vort (or the targets given), built in build_dir; the path of the first."""
    subprocess.run(["cmake", "-S", str(TOP), "-B", str(build_dir), "-G", "Ninja",
                    f"-DCMAKE_BUILD_TYPE={build_type}", *options], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(min(6, os.cpu_count() or 1)),
                    "--target", *targets], check=True, stdout=subprocess.DEVNULL)
    return build_dir / "bin" / targets[0]


def build_probe(build_dir):
    """The preload that reports vort's own CPU time (bench/own_time.c)."""
    probe = build_dir / "bench" / "own_time.so"
    probe.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(probe),
                    str(BENCH / "own_time.c")], check=True)
    return probe


def member_bytes(rng, kind, size):
    if kind == "text":
        lines = []
        while sum(len(line) + 2 for line in lines) < size:
            lines.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12))))
        return "\r\n".join(lines).encode()[:size]
    if kind == "random":
        return rng.randbytes(size)
    # binary with runs and repeats, as programs and pictures have
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.3:
            out += bytes([rng.randrange(256)]) * rng.randint(3, 40)
        else:
            out += rng.randbytes(rng.randint(1, 16)) * rng.randint(1, 4)
    return bytes(out[:size])


def cached_arcs(directory, count, seed, members):
    """count ARC archives made once with arc in directory; members(rng, i) gives the
    (name, bytes) of archive i."""
    names = [directory / f"A{i:03d}.ARC" for i in range(count)]
    if all(name.exists() for name in names):
        return names
    log(f"making {count} ARC archives with arc in {directory}")
    directory.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    for i, name in enumerate(names):
        with tempfile.TemporaryDirectory() as scratch:
            files = members(rng, i)
            for member, data in files:
                Path(scratch, member).write_bytes(data)
            part = Path(scratch, "NEW.ARC")
            subprocess.run(["arc", "anw", str(part), *(member for member, _ in files)],
                           cwd=scratch, check=True, stdout=subprocess.DEVNULL)
            shutil.move(str(part), name)
    return names


def fixtures():
    """The good fixtures of every format."""
    root = TOP / "tests" / "fixtures"
    found = []
    for suffix in ARCHIVE_SUFFIXES:
        for path in sorted(root.rglob("*" + suffix)):
            if "damaged" not in path.relative_to(root).parts and path.name != "XMSUBDIR.ARC":
                found.append(path)
    return found


def make_corpus(directory, count, arcs, fixture_files=(), fixture_every=0):
    """N archives with 8.3 names and old dates (even seconds, at midday); one in fixture_every
    is a copy of a fixture."""
    directory.mkdir(parents=True)
    base = time.mktime((1986, 3, 1, 12, 0, 0, 0, 0, -1))
    dates = {}
    for i in range(count):
        if fixture_files and i % fixture_every == fixture_every - 1:
            source = fixture_files[(i // fixture_every) % len(fixture_files)]
        else:
            source = arcs[i % len(arcs)]
        target = directory / f"F{i:07d}{source.suffix.upper()}"
        shutil.copyfile(source, target)
        when = base + (i * 7919 % 3000) * 86400 + (i * 2 % 3600)
        os.utime(target, (when, when))
        dates[target.stem] = int(when)
    return dates


def run_timed(argv, cwd, env, output_path):
    """Wall time, exit code and the resource use of the process with all it waited for."""
    with open(output_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=out)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, proc.returncode, usage


def vort_env(extra=None):
    """The environment of a run of vort with its defaults: drive C: where it starts."""
    env = dict(os.environ)
    for name in ("VORT", "DOS_DRIVES", "COMSPEC"):
        env.pop(name, None)
    env.update(extra or {})
    return env


def check(directory, dates):
    """How many archives became ZIPs with the archive's time; the CRCs of what they hold."""
    converted, crcs = 0, {}
    for stem, when in dates.items():
        zip_path = directory / f"{stem}.ZIP"
        if not zip_path.exists():
            continue
        if any((directory / f"{stem}{suffix}").exists() for suffix in ARCHIVE_SUFFIXES):
            continue
        if abs(int(zip_path.stat().st_mtime) - when) > 1:
            continue
        converted += 1
        with zipfile.ZipFile(zip_path) as z:
            crcs[stem] = sorted(i.CRC for i in z.infolist() if not i.filename.endswith("/"))
    return converted, crcs
