#!/usr/bin/env python3
"""Soak of pcxhost convert -o DIR -j N: thousands of valid, truncated and garbage files in one
process, at N files and again at 4N. Every valid file must become its PNG, every bad one be
refused in one line (never a crash), no temporary file may stay behind, a low descriptor limit
must not be reached (a descriptor kept per file would), and the peak memory at 4N must stay
within a margin of the peak at N.

usage: soak.py PCXHOST SAMPLES_DIR FILES [JOBS]"""
import os
import random
import resource
import subprocess
import sys
import tempfile

FD_LIMIT = 64
RSS_MARGIN_KB = 8 * 1024


def make_files(where, count, samples, rng):
    """count files in where: half valid, a quarter cut short, a quarter garbage."""
    valid, cut, garbage = [], [], []
    for i in range(count):
        kind = i % 4
        name, data = samples[rng.randrange(len(samples))]
        stem, ext = os.path.splitext(name)
        if kind < 2:
            path = f"v{i}-{stem}{ext}"
            valid.append(path)
        elif kind == 2:
            data = data[: rng.randrange(1, len(data))]
            path = f"c{i}-{stem}{ext}"
            cut.append(path)
        else:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 600)))
            if rng.random() < 0.5:
                # Passes identification, then is read: it claims any size up to 32767 x 32767,
                # which the limits refuse or the rows stream through without being held.
                data = bytes([10, 5, 1, 8, 0, 0, 0, 0, rng.randrange(256), rng.randrange(128),
                              rng.randrange(256), rng.randrange(128)]) + data
            path = f"g{i}.pcx"
            garbage.append(path)
        with open(os.path.join(where, path), "wb") as f:
            f.write(data)
    return valid, cut, garbage


def limit_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (FD_LIMIT, FD_LIMIT))


def run(pcxhost, samples, count, jobs, seed):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory(prefix="pcxhost-soak-") as work:
        inputs = os.path.join(work, "in")
        out = os.path.join(work, "out")
        os.mkdir(inputs)
        valid, cut, garbage = make_files(inputs, count, samples, rng)
        files = sorted(valid + cut + garbage)
        timing = os.path.join(work, "rss")
        proc = subprocess.run(
            ["/usr/bin/time", "-f", "%M", "-o", timing, pcxhost, "convert", "-o", out,
             "-j", str(jobs)] + files,
            cwd=inputs, capture_output=True, text=True, preexec_fn=limit_descriptors)
        problems = []
        if proc.returncode not in (0, 1):
            problems.append(f"exit status {proc.returncode}")
        lines = proc.stderr.splitlines()
        for line in lines:
            if not line.startswith("pcxhost: "):
                problems.append(f"not a pcxhost message: {line!r}")
        made = set(os.listdir(out)) if os.path.isdir(out) else set()
        for path in valid:
            if os.path.splitext(path)[0] + ".png" not in made and not any(
                    n.startswith(os.path.splitext(path)[0] + "-") for n in made):
                problems.append(f"{path}: valid, but no PNG")
        for path in garbage:
            if not any(line.startswith(f"pcxhost: {path}: ") for line in lines) and \
                    os.path.splitext(path)[0] + ".png" not in made:
                problems.append(f"{path}: neither converted nor refused")
        leftovers = [n for n in made if n.startswith(".") or ".tmp" in n]
        if leftovers:
            problems.append(f"{len(leftovers)} temporary files left, e.g. {leftovers[0]}")
        with open(timing) as f:
            rss_kb = int(f.read().split()[-1])
        pngs = len([n for n in made if n.endswith(".png")])
        return {"files": count, "valid": len(valid), "cut": len(cut), "garbage": len(garbage),
                "pngs": pngs, "messages": len(lines), "rss_kb": rss_kb,
                "leftovers": len(leftovers),
                "summary": next((line for line in lines if line.startswith("pcxhost: converted ")), ""),
                "problems": problems}


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    pcxhost, samples_dir, count = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    samples = []
    for name in sorted(os.listdir(samples_dir)):
        if name.endswith((".pcx", ".dcx", ".ami")):
            with open(os.path.join(samples_dir, name), "rb") as f:
                samples.append((name, f.read()))
    failed = False
    results = []
    for n in (count, 4 * count):
        r = run(pcxhost, samples, n, jobs, seed=n)
        results.append(r)
        print(f"soak: {r['files']} files ({r['valid']} valid, {r['cut']} cut short, "
              f"{r['garbage']} garbage), -j {jobs}: {r['pngs']} PNG files, {r['messages']} "
              f"messages, peak RSS {r['rss_kb'] // 1024} MiB, {r['leftovers']} temporaries left; "
              f"{r['summary']}")
        for p in r["problems"][:10]:
            print(f"soak: {p}", file=sys.stderr)
        failed |= bool(r["problems"])
    small, large = results
    if large["rss_kb"] > small["rss_kb"] * 1.25 + RSS_MARGIN_KB:
        print(f"soak: peak memory grows with the file count: {small['rss_kb']} KiB at "
              f"{small['files']} files, {large['rss_kb']} KiB at {large['files']}", file=sys.stderr)
        failed = True
    print("soak: " + ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
