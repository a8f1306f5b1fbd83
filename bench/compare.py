#!/usr/bin/env python3
"""The second half of scripts/bench: whole processes of our importer and of the tools a user
would pick instead, on the same triangles, and each goal's figure beside the goal.

For every case (the generated files and the corpus files): the triangles the stand-in host's
scene holds go to binary PLY (scene-ply), the PLY to Draco (draco_encoder, its default
settings); then rounds in which scenovar-import reads the U3D file, assimp the PLY (its
`info` command as it comes, and with -r, the load alone) and draco_decoder the .drc, the
tools alternating and their order turning each round, so that the load of a shared machine
falls on all alike; medians of the rounds. Instruction counts of our import callback
(callgrind) make the per-face cost repeatable however loaded the machine is. The in-process
time and peak memory per face come from bench_import's JSON output.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

# Goals of the issue that asked for this: ns per face, ratios, bytes per face.
GOAL_PROGRESSIVE_NS = 1000
GOAL_BASE_1M_NS = 550
GOAL_BELOW_STEP_NS = 250
GOAL_THREADS = 2.5
GOAL_ASSIMP = 0.5
GOAL_DRACO = 2.0
GOAL_PEAK = 150
# "Flat": the cost per face at 1M faces within this factor of the cost at 100k.
FLAT = 1.10

PROGRESSIVE = ["irregular-340k", "irregular-nonormals-340k"]
ABOVE_STEP = ["grid-100k", "grid-300k", "grid-1m"]
BELOW_STEP = ["grids-4x32k", "grids-10x32k", "grids-32x32k"]
MANY = "many-24"
# Cases whose branches callgrind also simulates: the regular strip beside the irregular meshes.
BRANCHES = ["strip-100k", "irregular-100k", "irregular-nonormals-100k"]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def newer(a, b):
    """True when file a is missing or older than file b."""
    return not os.path.exists(a) or os.path.getmtime(a) < os.path.getmtime(b)


class Case:
    def __init__(self, name, u3d, faces, meshes):
        self.name, self.u3d, self.faces, self.meshes = name, u3d, faces, meshes
        self.ply = self.drc = None
        self.ply_faces = 0
        self.times = {}  # tool -> [seconds]
        self.rss = {}  # tool -> [peak resident bytes of the whole process]
        self.instr = None
        self.branch_miss = None
        self.ns = self.peak = None


def prepare_peers(c, work, build, have_draco):
    """Writes the case's triangles as PLY and Draco, when older than the U3D file."""
    c.ply = os.path.join(work, c.name.replace("/", "-") + ".ply")
    if newer(c.ply, c.u3d):
        out = subprocess.run([os.path.join(build, "bench", "scene-ply"), c.u3d, c.ply], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"scene-ply failed on {c.u3d}: {out.stderr.strip()}")
    with open(c.ply, "rb") as f:
        header = f.read(512).decode("latin-1")
    c.ply_faces = int(re.search(r"element face (\d+)", header).group(1))
    if have_draco:
        c.drc = c.ply[:-len(".ply")] + ".drc"
        if newer(c.drc, c.ply):
            if run(["draco_encoder", "-i", c.ply, "-o", c.drc]).returncode != 0:
                sys.exit(f"draco_encoder failed on {c.ply}")


GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
RSS_FILE = None


def timed(cmd):
    """The wall time of a whole process and its peak resident memory in bytes (None without GNU
    time: a child of this script would report this script's memory when it is the larger)."""
    global RSS_FILE
    if GNU_TIME and RSS_FILE is None:
        RSS_FILE = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"bench-rss-{os.getpid()}")
    wrapped = [GNU_TIME, "-f", "%M", "-o", RSS_FILE] + cmd if GNU_TIME else cmd
    start = time.perf_counter()
    r = run(wrapped)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)}")
    rss = None
    if GNU_TIME:
        with open(RSS_FILE) as f:
            rss = int(f.read().split()[-1]) * 1024
    return elapsed, rss


# Short processes take more rounds, up to three times as many, so that each case's median
# rests on about this many seconds of our runs.
SECONDS_PER_CASE = 1.5


def whole_processes(cases, tools, rounds):
    """At least `rounds` rounds; after the first, each case gets the rounds its length asks for."""
    wanted = {c.name: rounds for c in cases}
    r = 0
    while any(r < n for n in wanted.values()):
        for c in [c for c in cases if r < wanted[c.name]]:
            names = list(tools)
            k = r % len(names)
            for t in names[k:] + names[:k]:
                elapsed, rss = timed(tools[t](c))
                c.times.setdefault(t, []).append(elapsed)
                c.rss.setdefault(t, []).append(rss)
            if r == 0:
                wanted[c.name] = min(3 * rounds, max(rounds, math.ceil(SECONDS_PER_CASE / c.times["ours"][0])))
        r += 1
        print(f"  round {r} of {max(wanted.values())} done", file=sys.stderr)


def callgrind(c, importer, work, branches):
    out = os.path.join(work, c.name.replace("/", "-") + ".callgrind")
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--toggle-collect=U3DImportProc"]
    if branches:
        cmd.append("--branch-sim=yes")
    # On one thread: with more, meshes decoded ahead run on workers, outside the callback.
    if run(cmd + [importer, "--option", "Threads=1", c.u3d]).returncode != 0:
        return
    events = totals = None
    with open(out) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("summary:") or line.startswith("totals:"):
                totals = [int(v) for v in line.split()[1:]]
    os.remove(out)
    if not events or not totals:
        return
    v = dict(zip(events, totals))
    c.instr = v.get("Ir")
    if branches and v.get("Bc", 0) + v.get("Bi", 0) > 0:
        c.branch_miss = (v.get("Bcm", 0) + v.get("Bim", 0)) / (v["Bc"] + v.get("Bi", 0))


def median_ms(c, tool):
    t = c.times.get(tool)
    return statistics.median(t) * 1000 if t else None


def rss_per_face(c, tool):
    r = [v for v in c.rss.get(tool, []) if v is not None]
    return statistics.median(r) / c.faces if r and c.faces else None


def fmt(v, spec="{:.0f}", none="-"):
    return none if v is None else spec.format(v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cases", required=True, help="the folder bench-cases wrote")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--import-json", required=True, help="bench_import's --benchmark_out")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--callgrind-jobs", type=int, default=4, help="0: no instruction counts")
    ap.add_argument("--threads-option", default="Threads")
    a = ap.parse_args()

    load_start = os.getloadavg()
    importer = os.path.join(a.build, "scenovar-import")
    cases = []
    for name in open(os.path.join(a.cases, "names")).read().split():
        faces, meshes = open(os.path.join(a.cases, name + ".counts")).read().split()
        cases.append(Case(name, os.path.join(a.cases, name + ".u3d"), int(faces), int(meshes)))
    if os.path.isdir(a.corpus):
        for f in sorted(os.listdir(a.corpus)):
            if f.endswith(".u3d"):
                cases.append(Case("corpus/" + f, os.path.join(a.corpus, f), 0, 0))
    by_name = {c.name: c for c in cases}

    # The many-mesh file imported in process on 1 and 4 threads (ms, the median of repetitions).
    in_process_threads = {}
    with open(a.import_json) as f:
        for b in json.load(f)["benchmarks"]:
            # With repetitions, the median of them.
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            run_name = b.get("run_name", b["name"])
            for n in (1, 4):
                if run_name == f"BM_ImportThreads/{MANY}/threads:{n}/real_time" and "time_per_face" in b:
                    in_process_threads[n] = b["time_per_face"]
            name = run_name.removeprefix("BM_Import/").removesuffix("/real_time")
            if name in by_name and "time_per_face" in b:
                c = by_name[name]
                c.ns = b["time_per_face"] * 1e9
                c.peak = b.get("peak_B_per_face")
                if not c.faces:
                    c.faces = int(b.get("faces", 0))

    have_assimp = shutil.which("assimp") is not None
    have_draco = shutil.which("draco_decoder") is not None and shutil.which("draco_encoder") is not None
    work = os.path.join(a.cases, "peers")
    os.makedirs(work, exist_ok=True)
    null_ply = os.path.join(work, "null.ply")  # draco_decoder writes a .ply; this one goes nowhere
    if not os.path.islink(null_ply):
        os.symlink(os.devnull, null_ply)
    print("writing each case's triangles as PLY and Draco ...", file=sys.stderr)
    for c in cases:
        prepare_peers(c, work, a.build, have_draco)
        if c.faces and c.ply_faces != c.faces:
            sys.exit(f"{c.name}: the scene shows {c.ply_faces} of {c.faces} faces")
        c.faces = c.faces or c.ply_faces

    tools = {"ours": lambda c: [importer, c.u3d]}
    if have_assimp:
        tools["assimp"] = lambda c: ["assimp", "info", c.ply, "-s"]
        tools["assimp-raw"] = lambda c: ["assimp", "info", c.ply, "-r", "-s"]
    if have_draco:
        tools["draco"] = lambda c: ["draco_decoder", "-i", c.drc, "-o", null_ply]
    print(f"whole processes, {a.rounds} interleaved rounds ...", file=sys.stderr)
    whole_processes(cases, tools, a.rounds)

    # Threads: our import of the many-mesh file with the option at 1 and 4, interleaved.
    threads = None
    options = open(os.path.join(a.source, "import", "plugin", "options.cpp")).read()
    has_threads = f'"{a.threads_option}"' in options and MANY in by_name
    if has_threads:
        c = by_name[MANY]
        t = {1: [], 4: []}
        for r in range(a.rounds * 2):
            for n in ([1, 4] if r % 2 == 0 else [4, 1]):
                t[n].append(timed([importer, "--option", f"{a.threads_option}={n}", c.u3d])[0])
        threads = statistics.median(t[1]) / statistics.median(t[4])
    load_timed = os.getloadavg()

    if a.callgrind_jobs > 0 and shutil.which("valgrind"):
        print("instruction counts (callgrind) ...", file=sys.stderr)
        order = sorted(cases, key=lambda c: -(c.ns or 1000) * c.faces)
        with concurrent.futures.ThreadPoolExecutor(a.callgrind_jobs) as pool:
            for f in [pool.submit(callgrind, c, importer, work, c.name in BRANCHES) for c in order]:
                f.result()

    # --- the cases --------------------------------------------------------------------------
    print()
    print(f"Machine: {os.cpu_count()} cores; load average {load_start[0]:.1f} at the start, "
          f"{load_timed[0]:.1f} after the timed runs (other work on a shared machine slows every tool alike "
          f"in interleaved rounds, and our in-process figures more than the instruction counts).")
    print()
    head = ("case", "faces", "meshes", "ns/face", "instr/face", "peak B/face", "ours ms", "assimp ms",
            "assimp -r ms", "draco ms", "/assimp", "/assimp -r", "/draco", "RSS B/face ours assimp -r draco")
    rows = []
    for c in cases:
        ours = median_ms(c, "ours")
        ratio = lambda t: None if ours is None or median_ms(c, t) is None else ours / median_ms(c, t)
        rows.append((c.name, str(c.faces), str(c.meshes or "-"), fmt(c.ns), fmt(c.instr / c.faces if c.instr else None),
                     fmt(c.peak), fmt(ours), fmt(median_ms(c, "assimp")), fmt(median_ms(c, "assimp-raw")),
                     fmt(median_ms(c, "draco")), fmt(ratio("assimp"), "{:.2f}"), fmt(ratio("assimp-raw"), "{:.2f}"),
                     fmt(ratio("draco"), "{:.2f}"),
                     " ".join(fmt(rss_per_face(c, t)) for t in ("ours", "assimp-raw", "draco"))))
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        print("  ".join(v.ljust(w) if i == 0 else v.rjust(w) for i, (v, w) in enumerate(zip(r, widths))))
    print()
    print("ns/face and peak B/face: bench_import, in process (the median of its repetitions; peak: one import "
          "in a child of its own); "
          "instr/face: callgrind, our import callback on one thread; ms: whole processes, medians of "
          f"{a.rounds} to {3 * a.rounds} interleaved rounds (more for shorter ones); /tool: our time over the "
          "tool's. assimp: `assimp info FILE.ply`, with the post-processing it does as it comes; assimp -r: the load alone; draco: draco_decoder. "
          "RSS B/face: the whole process's peak resident memory (median), program and libraries included.")
    missing = [p for p, ok in (("assimp-utils", have_assimp), ("draco", have_draco)) if not ok]
    if missing:
        print(f"Not installed, so not timed: {' '.join(missing)} (scripts/setup --bench installs them).")
    if any(c.branch_miss is not None for c in cases):
        print("Branch mispredictions (callgrind's simulation): " + ", ".join(
            f"{c.name} {c.branch_miss * 100:.1f}%" for c in cases if c.branch_miss is not None))

    # --- the goals --------------------------------------------------------------------------
    print()
    goals = []

    def goal(what, target, figure, met):
        goals.append((what, target, figure, "-" if met is None else ("met" if met else "not met")))

    for name in PROGRESSIVE:
        c = by_name.get(name)
        ns = c.ns if c else None
        goal(f"progressive, {name}: ns/face", f"<= {GOAL_PROGRESSIVE_NS}",
             f"{fmt(ns)} ({fmt(c.instr / c.faces if c and c.instr else None)} instr/face)",
             None if ns is None else ns <= GOAL_PROGRESSIVE_NS)
    c = by_name.get("grid-1m")
    goal("base mesh at 1M faces (grid-1m): ns/face", f"<= {GOAL_BASE_1M_NS}",
         f"{fmt(c.ns if c else None)} ({fmt(c.instr / c.faces if c and c.instr else None)} instr/face)",
         None if not c or c.ns is None else c.ns <= GOAL_BASE_1M_NS)
    below = [by_name[n] for n in BELOW_STEP if n in by_name and by_name[n].ns is not None]
    worst = max(below, key=lambda c: c.ns) if below else None
    goal("base meshes below 16,382 positions: ns/face (worst of " + ", ".join(BELOW_STEP) + ")",
         f"<= {GOAL_BELOW_STEP_NS}", f"{fmt(worst.ns if worst else None)} ({worst.name if worst else '-'})",
         None if not worst else worst.ns <= GOAL_BELOW_STEP_NS)
    if len(in_process_threads) == 2:
        ratio = in_process_threads[1] / in_process_threads[4]
        goal(f"{MANY}: 4 threads against 1 (in process)", f">= {GOAL_THREADS}x", f"{ratio:.2f}x",
             ratio >= GOAL_THREADS)
    if has_threads:
        goal(f"{MANY}: 4 threads against 1 (whole process)", f">= {GOAL_THREADS}x", f"{threads:.2f}x",
             threads >= GOAL_THREADS)
    else:
        goal(f"{MANY}: 4 threads against 1", f">= {GOAL_THREADS}x",
             f"not there yet: import/plugin/options.cpp reads no \"{a.threads_option}\" option", None)
    for c in [c for c in cases if c.name.startswith("corpus/")] + [by_name.get("irregular-340k"),
                                                                   by_name.get("irregular-nonormals-340k")]:
        if c is None:
            continue
        ours, ref, raw = median_ms(c, "ours"), median_ms(c, "assimp"), median_ms(c, "assimp-raw")
        goal(f"{c.name}: whole process over assimp's", f"<= {GOAL_ASSIMP}",
             "assimp not installed" if ref is None else f"{ours / ref:.2f} (over the load alone, -r: {ours / raw:.2f})",
             None if ref is None else ours / ref <= GOAL_ASSIMP)
    c = by_name.get(MANY)
    ours, ref = (median_ms(c, "ours"), median_ms(c, "draco")) if c else (None, None)
    goal(f"{MANY}: whole process over the Draco decoder's", f"<= {GOAL_DRACO}",
         "draco not installed" if ref is None else f"{ours / ref:.2f}", None if ref is None else ours / ref <= GOAL_DRACO)
    big = [c for c in cases if c.faces >= 100000 and c.peak is not None]
    worst = max(big, key=lambda c: c.peak) if big else None
    goal("peak bytes per face, imports of 100k faces and more (worst)", f"<= {GOAL_PEAK}",
         f"{fmt(worst.peak if worst else None)} ({worst.name if worst else '-'}; "
         f"whole process: {fmt(rss_per_face(worst, 'ours') if worst else None)})",
         None if not worst else worst.peak <= GOAL_PEAK)
    for label, names in (("above", ABOVE_STEP), ("below", BELOW_STEP)):
        cs = [by_name.get(n) for n in names]
        if all(c is not None and c.ns is not None for c in cs):
            t = cs[-1].ns / cs[0].ns
            i = cs[-1].instr / cs[-1].faces / (cs[0].instr / cs[0].faces) if cs[0].instr and cs[-1].instr else None
            goal(f"flat from 100k to 1M faces, {label} the step: 1M over 100k per face ({' '.join(names)})",
                 f"<= {FLAT:.2f}", f"time {' / '.join(fmt(c.ns) for c in cs)} ns: {t:.2f}; instructions {fmt(i, '{:.2f}')}",
                 t <= FLAT and (i is None or i <= FLAT))
    widths = [max(len(g[i]) for g in goals + [("goal", "target", "measured", "")]) for i in range(4)]
    for g in [("goal", "target", "measured", "")] + goals:
        print("  ".join(v.ljust(w) for v, w in zip(g, widths)))


if __name__ == "__main__":
    try:
        main()
    finally:
        if RSS_FILE and os.path.exists(RSS_FILE):
            os.remove(RSS_FILE)
