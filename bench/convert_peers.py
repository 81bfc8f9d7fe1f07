#!/usr/bin/python3
"""Whole-file conversion to PNG, pcxhost against the other converters on Debian.

Each round converts every anchor file once with every converter, in turn (so that a busy
moment of the machine falls on all of them alike); the table gives per file and converter the
median of the rounds, the spread (half the range, as a percentage of the median), the ratio of
the converter's median to pcxhost's default level, and the bytes of PNG written (all pages).

pcxhost, ImageMagick and GraphicsMagick are timed as whole processes. Pillow is timed inside
its Python process (open, load, save each page as PNG at its default level), so that its
interpreter's start-up is not charged to it. With --one-core every command runs under
taskset -c 0. Run through bench/convert-peers, which builds and generates what this needs.

--multipage: the 20-page fax DCX alone, each converter on all cores and on one (the two in
turn each round), and the ratio of the two (pcxhost converts a file's pages side by side; TIFF
and PDF rows where this pcxhost writes them). --sweep: pcxhost convert -o DIR -j N over 200
files (the single-page anchors other than the photographs, in turn) for N from 1 to the core
count, every N in turn each round: each N's median, the spread of its rounds, the processor
time it took and its ratio to the N before (monotone: no ratio above 1; where one is, whether
it exceeds that N's spread).

--archive: the fax DCX and the photograph into one TIFF and one PDF, pcxhost against
ImageMagick, GraphicsMagick and img2pdf (over Pillow), all timed as whole processes on all
cores: G4 for the fax's 1-bit pages and deflate (zip) for the photograph where the peer is
asked, each converter's median, its ratio to pcxhost's, the bytes written and the peak memory.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PILLOW_HARNESS = r"""
import sys, time
from PIL import Image
source, stem, level = sys.argv[1], sys.argv[2], sys.argv[3]
start = time.perf_counter()
image = Image.open(source)
page = 0
while True:
    image.load()
    options = {} if level == 'default' else {'compress_level': 1}
    image.save('%s-%d.png' % (stem, page), **options)
    page += 1
    try:
        image.seek(page)
    except EOFError:
        break
print(time.perf_counter() - start)
"""

# The anchor files of the comparison: what people convert.
FILES = ["photo-24.pcx", "mixed-8.pcx", "a4-600dpi-1.pcx", "ega-4x1.pcx", "fax-20.dcx"]


def converters(pcxhost, with_fastest):
    """(name, kind, argument) for each converter run. Ours first; the ratio column is
    against pcxhost's default."""
    rows = [
        ("pcxhost", "pcxhost", "default"),
        ("pcxhost --fast", "pcxhost", "fastest"),
        ("pcxhost --best", "pcxhost", "best"),
        ("Pillow", "pillow", "default"),
        ("ImageMagick", "magick", "default"),
        ("GraphicsMagick", "gm", "default"),
    ]
    if with_fastest:
        rows += [
            ("Pillow level 1", "pillow", "fastest"),
            ("ImageMagick -quality 10", "magick", "fastest"),
            ("GraphicsMagick -quality 10", "gm", "fastest"),
        ]
    return rows


def run_once(kind, argument, source, out_dir, pcxhost, pin):
    """Converts source into out_dir; returns (seconds, bytes of PNG written)."""
    for name in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, name))
    stem = os.path.join(out_dir, "out")
    prefix = ["taskset", "-c", "0"] if pin else []
    quality = ["-quality", "10"] if argument == "fastest" else []
    if kind == "pcxhost":
        command = [pcxhost, "convert", "--force", "--level", argument, source, stem + ".png"]
    elif kind == "magick":
        command = ["convert", source] + quality + [stem + "-%d.png"]
    elif kind == "gm":
        command = ["gm", "convert", source] + quality + ["+adjoin", stem + "-%d.png"]
    else:
        command = [sys.executable, "-c", PILLOW_HARNESS, source, stem, argument]
    start = time.perf_counter()
    result = subprocess.run(prefix + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit("%s failed on %s: %s" % (" ".join(command), source, result.stderr.strip()))
    if kind == "pillow":
        seconds = float(result.stdout.strip().splitlines()[-1])
    written = sum(os.path.getsize(os.path.join(out_dir, n)) for n in os.listdir(out_dir))
    return seconds, written


def run_command(command, out_dir):
    """One run of command (a list; "OUT" in it is out_dir, emptied first): (seconds, processor
    seconds, user and system), or (None, the reason) when it failed."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    argv = [out_dir if part == "OUT" else part.replace("OUT/", out_dir + "/") for part in command]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        return None, result.stderr.strip()
    return seconds, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


class Timing:
    """The runs of one command: median seconds, median processor seconds, and the spread (the
    runs' half range as a fraction of their median); failed: the reason it did not run."""

    def __init__(self):
        self.series, self.used, self.failed = [], [], ""

    @property
    def median(self):
        return statistics.median(self.series)

    @property
    def processor(self):
        return statistics.median(self.used)

    @property
    def spread(self):
        return (max(self.series) - min(self.series)) / 2 / self.median


def interleaved(commands, rounds, out_dir):
    """Times commands in turn, rounds times over (A B C A B C ...), so that the machine's drift
    during the call falls on each alike; a Timing for each. A command that fails once is not
    run again."""
    timings = [Timing() for _ in commands]
    for _ in range(rounds):
        for command, timing in zip(commands, timings):
            if timing.failed:
                continue
            seconds, used = run_command(command, out_dir)
            if seconds is None:
                timing.failed = used or "failed"
            else:
                timing.series.append(seconds)
                timing.used.append(used)
    return timings


# The multi-page document: (name, command with OUT for the output directory). Pillow is timed
# as a whole process here (its start-up included) since it runs on one core either way.
def multipage_rows(pcxhost, source):
    return [
        ("pcxhost, PNG", [pcxhost, "convert", "--force", source, "OUT/out.png"]),
        ("pcxhost, TIFF (G4)", [pcxhost, "convert", "--force", source, "OUT/out.tif"]),
        ("pcxhost, PDF", [pcxhost, "convert", "--force", source, "OUT/out.pdf"]),
        ("Pillow, PNG", [sys.executable, "-c", PILLOW_HARNESS, source, "OUT/out", "default"]),
        ("ImageMagick, PNG", ["convert", source, "OUT/out-%d.png"]),
        ("GraphicsMagick, PNG", ["gm", "convert", source, "+adjoin", "OUT/out-%d.png"]),
    ]


def run_multipage(args):
    source = os.path.join(args.anchors, "fax-20.dcx")
    out_dir = tempfile.mkdtemp(prefix="convert-pages-")
    print("\nfax-20.dcx (20 pages 1728x2200, 1-bit), %d rounds; ratio = one core / all %d cores\n"
          % (args.rounds, os.cpu_count()))
    print("| converter | all cores s | one core s | ratio |")
    print("|---|---|---|---|")
    try:
        for name, command in multipage_rows(args.pcxhost, source):
            every, one = interleaved([command, ["taskset", "-c", "0"] + command], args.rounds, out_dir)
            why = every.failed or one.failed
            if why:
                print("| %s | not run: %s | | |" % (name, why.splitlines()[-1]))
                continue
            print("| %s | %.4f | %.4f | %.2f |" % (name, every.median, one.median,
                                                 one.median / every.median))
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


SWEEP_FILES = ["a4-600dpi-1.pcx", "ega-4x1.pcx", "mixed-8.pcx"]


def run_sweep(args):
    """pcxhost -o DIR -j N over 200 links to the anchors, N = 1 .. cores."""
    work = tempfile.mkdtemp(prefix="convert-sweep-")
    try:
        inputs = []
        for i in range(200):
            name = SWEEP_FILES[i % len(SWEEP_FILES)]
            link = os.path.join(work, "%03d-%s" % (i, name))
            os.symlink(os.path.abspath(os.path.join(args.anchors, name)), link)
            inputs.append(link)
        out_dir = os.path.join(work, "out")
        cores = os.cpu_count()
        print("\n200 files (%s in turn), pcxhost convert -o DIR -j N, %d rounds, every N in turn "
              "each round; ratio = this N's median / the N before's\n" % (", ".join(SWEEP_FILES), args.rounds))
        print("| -j | median s | spread | processor s | ratio |")
        print("|---|---|---|---|---|")
        every = range(1, cores + 1)
        timings = interleaved(
            [[args.pcxhost, "convert", "--quiet", "--force", "-j", str(jobs), "-o", "OUT"] + inputs
             for jobs in every], args.rounds, out_dir)
        before = None
        slower, beyond = [], []
        for jobs, timing in zip(every, timings):
            if timing.failed:
                raise SystemExit("pcxhost -j %d failed: %s" % (jobs, timing.failed))
            seconds = timing.median
            ratio = seconds / before if before else 1.0
            if ratio > 1:
                slower.append(jobs)
                # Slower by more than this N's rounds spread about their median?
                if ratio - 1 > timing.spread:
                    beyond.append(jobs)
            print("| %d | %.3f | ±%.1f%% | %.2f | %.2f |" % (jobs, seconds, timing.spread * 100,
                                                          timing.processor, ratio))
            before = seconds
        # The check stays strict: any N slower than the one before fails it. Beside it, which
        # of those are slower by more than the spread of their own rounds.
        print("\nmonotone: %s" % ("yes" if not slower else "no, slower at -j " +
                                    ", ".join(str(j) for j in slower)))
        if slower:
            print("slower than the N before by more than the spread of their rounds: %s" %
                  (", ".join("-j %d" % j for j in beyond) if beyond else "none"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


# TIFF and PDF of one input: (format, converter, command with OUT for the output directory).
# Debian's ImageMagick policy refuses to write PDF; its row says so.
def archive_rows(pcxhost, source, mono):
    compress = ["-compress", "Group4" if mono else "zip"]
    return [
        ("TIFF", "pcxhost", [pcxhost, "convert", "--force", source, "OUT/out.tif"]),
        ("TIFF", "ImageMagick", ["convert", source] + compress + ["OUT/out.tif"]),
        ("TIFF", "GraphicsMagick", ["gm", "convert", source] + compress + ["OUT/out.tif"]),
        ("PDF", "pcxhost", [pcxhost, "convert", "--force", source, "OUT/out.pdf"]),
        ("PDF", "ImageMagick", ["convert", source] + compress + ["OUT/out.pdf"]),
        ("PDF", "GraphicsMagick", ["gm", "convert", source] + compress + ["OUT/out.pdf"]),
        ("PDF", "img2pdf", ["img2pdf", source, "-o", "OUT/out.pdf"]),
    ]


def run_archive(args):
    out_dir = tempfile.mkdtemp(prefix="convert-archive-")
    print("\nTIFF and PDF, all %d cores, %d rounds; ratio = converter's median / pcxhost's\n" %
          (os.cpu_count(), args.rounds))
    print("| file | format | converter | median s | spread | ratio | bytes | peak MiB |")
    print("|---|---|---|---|---|---|---|---|")
    verdicts = []
    try:
        for name, mono in (("fax-20.dcx", True), ("photo-24.pcx", False)):
            source = os.path.join(args.anchors, name)
            results = {}
            for fmt, converter, command in archive_rows(args.pcxhost, source, mono):
                series, written, peak, why = [], 0, 0, ""
                for _ in range(args.rounds):
                    shutil.rmtree(out_dir, ignore_errors=True)
                    os.makedirs(out_dir)
                    argv = ["/usr/bin/time", "-f", "%M"] + [part.replace("OUT/", out_dir + "/") for part in command]
                    start = time.perf_counter()
                    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    seconds = time.perf_counter() - start
                    output = os.path.join(out_dir, "out." + ("tif" if fmt == "TIFF" else "pdf"))
                    if result.returncode != 0 or not os.path.exists(output) or os.path.getsize(output) == 0:
                        lines = [l for l in result.stderr.strip().splitlines()
                                 if not l.isdigit() and not l.startswith("Command exited")]
                        why = lines[-1] if lines else "no file written"
                        break
                    series.append(seconds)
                    written = os.path.getsize(output)
                    peak = max(peak, int(result.stderr.strip().splitlines()[-1]) // 1024)
                if why:
                    print("| %s | %s | %s | not run: %s | | | | |" % (name, fmt, converter, why[:80]))
                    continue
                results[(fmt, converter)] = (statistics.median(series), written)
                median = statistics.median(series)
                spread = (max(series) - min(series)) / 2 / median * 100
                ours = results[(fmt, "pcxhost")][0]
                print("| %s | %s | %s | %.3f | ±%.0f%% | %.2f | %d | %d |" %
                      (name, fmt, converter, median, spread, median / ours, written, peak))
            for fmt in ("TIFF", "PDF"):
                peers = {c: r for (f, c), r in results.items() if f == fmt and c != "pcxhost"}
                if not peers or (fmt, "pcxhost") not in results:
                    continue
                ours, ours_bytes = results[(fmt, "pcxhost")]
                fastest = min(peers, key=lambda c: peers[c][0])
                verdicts.append("%s to %s: %.1fx the fastest peer (%s); %d bytes against its %d" %
                                (name, fmt, peers[fastest][0] / ours, fastest, ours_bytes, peers[fastest][1]))
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
    print()
    for verdict in verdicts:
        print(verdict)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--anchors", required=True, help="the directory of make_anchor_files")
    parser.add_argument("--pcxhost", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--one-core", action="store_true", help="pin every command to core 0")
    parser.add_argument("--peers-fastest", action="store_true",
                        help="also run each peer at its fastest setting")
    parser.add_argument("--files", nargs="*", default=FILES)
    parser.add_argument("--archive", action="store_true", help="the TIFF and PDF table alone")
    parser.add_argument("--multipage", action="store_true", help="the multi-page table alone")
    parser.add_argument("--sweep", action="store_true", help="the -j sweep alone")
    args = parser.parse_args()
    if args.archive:
        return run_archive(args)
    if args.multipage:
        return run_multipage(args)
    if args.sweep:
        return run_sweep(args)

    table = converters(args.pcxhost, args.peers_fastest)
    times = {(f, name): [] for f in args.files for name, _, _ in table}
    sizes = {}
    out_dir = tempfile.mkdtemp(prefix="convert-peers-")
    try:
        for round_number in range(args.rounds):
            for f in args.files:
                source = os.path.join(args.anchors, f)
                for name, kind, argument in table:
                    seconds, written = run_once(kind, argument, source, out_dir, args.pcxhost,
                                                args.one_core)
                    times[(f, name)].append(seconds)
                    sizes[(f, name)] = written
            print("round %d of %d done" % (round_number + 1, args.rounds), file=sys.stderr)
    finally:
        shutil.rmtree(out_dir)

    cores = "one core (taskset -c 0)" if args.one_core else "all %d cores" % os.cpu_count()
    print("\n%s, %d rounds; ratio = converter's median / pcxhost's (default level)\n" %
          (cores, args.rounds))
    print("| file | converter | median s | spread | ratio | PNG bytes | size vs Pillow |")
    print("|---|---|---|---|---|---|---|")
    for f in args.files:
        ours = statistics.median(times[(f, "pcxhost")])
        for name, _, _ in table:
            series = times[(f, name)]
            median = statistics.median(series)
            spread = (max(series) - min(series)) / 2 / median * 100
            pillow = sizes.get((f, "Pillow"))
            versus = "%+.1f%%" % ((sizes[(f, name)] / pillow - 1) * 100) if pillow else ""
            print("| %s | %s | %.3f | ±%.0f%% | %.2f | %d | %s |" %
                  (f, name, median, spread, median / ours, sizes[(f, name)], versus))


if __name__ == "__main__":
    main()
