#!/usr/bin/env python3
"""Runs every libFuzzer target of build/fuzz (`make fuzz`) and prints one table of figures.

FUZZ_JOBS targets run at a time (default 2, one per core), the slowest first. Each runs until it
has executed FUZZ_RUNS inputs or FUZZ_SECONDS have passed, whichever comes first, starting from its committed seeds (tests/fuzz/corpus/<name>) and the inputs earlier
runs added (build/fuzz/corpus/<name>). Its log goes to build/fuzz/logs/<name>.log, its findings to
build/fuzz/artifacts/<name>/. The table gives per target: executions per second, executions in
all, libFuzzer's coverage figures at the end (cov: edges, ft: features), the corpus size, and
whether it found anything. Exit status 1 when a target found something or did not run.

usage: run_fuzzers.py BUILD_DIR [NAME...]   (environment: FUZZ_RUNS, FUZZ_SECONDS, FUZZ_JOBS)"""
import concurrent.futures
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
# Longest input per target; libFuzzer's default otherwise. Registry data of a few hundred bytes
# reaches every rule; longer data only makes lists of thousands of entries and slows the run tenfold.
MAX_LEN = {"payload": 16384, "record_parser": 8192, "registry_data": 512}


def targets():
    with open(os.path.join(here, "targets.cmake")) as f:
        text = f.read()
    body = re.search(r"set\(KESTO_FUZZ_TARGETS(.*?)\)", text, re.S).group(1)
    return body.split()


def run(build, name, runs, seconds):
    program = os.path.join(build, "bin", name + "_fuzzer")
    corpus = os.path.join(build, "corpus", name)
    artifacts = os.path.join(build, "artifacts", name) + os.sep
    log_path = os.path.join(build, "logs", name + ".log")
    for d in (corpus, artifacts, os.path.dirname(log_path)):
        os.makedirs(d, exist_ok=True)
    before = set(os.listdir(artifacts))
    args = [program, f"-runs={runs}", f"-max_total_time={seconds}", "-print_final_stats=1",
            f"-artifact_prefix={artifacts}", corpus, os.path.join(here, "corpus", name)]
    if name in MAX_LEN:
        args.insert(1, f"-max_len={MAX_LEN[name]}")
    print(f"== {name} starts: {' '.join(args)}", flush=True)
    with open(log_path, "w") as log:
        code = subprocess.call(args, stdout=log, stderr=subprocess.STDOUT)
    with open(log_path, errors="replace") as log:
        text = log.read()
    stats = dict(re.findall(r"^stat::(\w+):\s*(\d+)", text, re.M))
    cov = re.findall(r"cov: (\d+) ft: (\d+) corp: (\d+)", text)
    found = sorted(set(os.listdir(artifacts)) - before)
    row = {
        "name": name,
        "execs": int(stats.get("number_of_executed_units", 0)),
        "per_sec": int(stats.get("average_exec_per_sec", 0)),
        "cov": cov[-1][0] if cov else "?",
        "ft": cov[-1][1] if cov else "?",
        "corpus": cov[-1][2] if cov else "?",
        "finding": ("yes: " + ", ".join(found)) if found else ("exit code %d" % code if code else "no"),
    }
    print(f"== {name} ends: {row['execs']} executions, {row['per_sec']}/s, cov {row['cov']}, ft {row['ft']}, "
          f"finding: {row['finding']} (log {log_path})", flush=True)
    return row


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    names = sys.argv[2:] or targets()
    runs = int(os.environ.get("FUZZ_RUNS", "1000000"))
    seconds = int(os.environ.get("FUZZ_SECONDS", "900"))
    jobs = int(os.environ.get("FUZZ_JOBS", "2"))
    # The payload target (LZMA decoding) is by far the slowest: it starts first.
    order = sorted(names, key=lambda n: n != "payload")
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = {n: pool.submit(run, build, n, runs, seconds) for n in order}
        rows = [futures[n].result() for n in names]
    print()
    header = f"{'target':<20} {'exec/s':>9} {'executions':>11} {'cov':>6} {'ft':>7} {'corpus':>7}  finding"
    print(header)
    print("-" * len(header))
    for r in rows:
        print(f"{r['name']:<20} {r['per_sec']:>9} {r['execs']:>11} {r['cov']:>6} {r['ft']:>7} {r['corpus']:>7}  "
              f"{r['finding']}")
    short = [r["name"] for r in rows if r["execs"] < runs]
    if short:
        print(f"\nfewer than {runs} executions (time limit FUZZ_SECONDS={seconds}): {', '.join(short)}")
    return 1 if any(r["finding"] != "no" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
