#!/usr/bin/env python3
"""Tables of builds under memory limits, out of what bench/memory_sweep.sh
wrote (results.tsv, peaks.tsv, estimates.tsv in its --work folder).

    memory_table.py WORK [WORK2] [--labels "before after"] [--program this]

With one folder: the tables of the program swept there (--program: its tag,
"this" or "other" of --vs); with two: the same inputs side by side, the
first folder's program against the second's (each the folder's "this").
WORK may name several folders, comma-separated, of sweeps of one program
on different inputs (run at once on different CPUs), taken as one.

Per input: the peaks without a limit that set the limits (resident set and
address space on each thread count), the memory check's figures against the
mesh's counts (the preparation's need, the triangles before meshing and
after the first triangulation, up to the top of the estimate's spread,
against the first and the finished mesh), and for every limit, kind and
thread count what the run gave and what its advice gave when followed
once. Then the counts over all inputs, every "no size fits" with the run at
1000 under the same limit, and every run killed.

Cells of the limits' tables: B built, K killed, O ran out of memory (the
system's message), R refused, followed by what the refusal advised and what
following it gave: "40: B" the size named (then the next size named, as
far as it was followed), "+123: B 1.31" the memory asked for more (with the
total, limit and more, as a multiple of the peak that run then reached),
"pts 120000: B" the points that would fit, "none"/"figures"/"fewer" a
refusal that names no size ("1000: B" the run at 1000, with the check blind
to a cgroup limit), "one 12: B" the size named for one thread, on one.
"""

import argparse
import collections
import csv
import pathlib
import statistics
import sys


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


RESULT = {"built": "B", "killed": "K", "ran out": "O", "refused": "R"}


def short(result):
    return RESULT.get(result, result)


def threads_key(t):
    return (0, int(t)) if t.isdigit() else (1, t)


class Sweep:
    def __init__(self, folders, program):
        self.rows, self.peaks, self.estimates = [], {}, {}
        for folder in folders.split(","):
            folder = pathlib.Path(folder)
            self.rows += [r for r in read(folder / "results.tsv") if r["program"] == program]
            self.peaks.update({(r["input"], r["threads"]): r for r in read(folder / "peaks.tsv")})
            self.estimates.update({r["input"]: r for r in read(folder / "estimates.tsv") if r["program"] == program})
        # The runs of each limit: the first run and what followed it.
        self.cases = collections.OrderedDict()
        for r in self.rows:
            if r["kind"] not in ("cgroup", "ulimit", "namespace"):
                continue
            key = (r["input"], r["kind"], r["threads"], r["factor"])
            if r["role"] == "run":
                self.cases[key] = {"run": r, "follow": []}
            elif key in self.cases and r["role"] != "free":
                self.cases[key]["follow"].append(r)

    def inputs(self):
        seen = []
        for key in self.cases:
            if key[0] not in seen:
                seen.append(key[0])
        return seen


def peak_of(row, kind):
    return number(row["vm"] if kind == "ulimit" else row["rss"])


def cell(case, kind):
    """The text of one limit's cell and what it counts."""
    run = case["run"]
    text = short(run["result"])
    parts = []
    named_chain = [f for f in case["follow"] if f["role"].startswith("named")]
    if named_chain:
        parts.append(run["named"] + ": " + " ".join(
            short(f["result"]) + ("" if f["result"] != "refused" or f["named"] == "-" else " " + f["named"])
            for f in named_chain))
    elif run["result"] == "refused" and run["named"] not in ("-",):
        parts.append(run["named"])
    for f in case["follow"]:
        if f["role"] == "more":
            ratio = ""
            peak = peak_of(f, kind)
            if f["result"] == "built" and peak:
                ratio = " %.2f" % (number(f["limit"]) / peak)
            asked = number(run["more"])
            parts.append("+%s: %s%s" % ("%.0f" % asked if asked >= 100 else run["more"], short(f["result"]), ratio))
        elif f["role"] == "points":
            parts.append("pts %s: %s" % (run["fitPoints"], short(f["result"])))
        elif f["role"] == "off":
            parts.append("off: %s" % short(f["result"]))
        elif f["role"] in ("off1000", "at1000"):
            parts.append("1000: %s" % short(f["result"]))
        elif f["role"] == "one":
            parts.append("one %s: %s" % (run["oneThread"], short(f["result"])))
    if run.get("ran") and run["threads"].isdigit() and run["ran"] != run["threads"]:
        parts.append("on %s threads" % run["ran"])
    return text + (" " + "; ".join(parts) if parts else "")


def overview(sweeps, labels):
    print("| input | program | peak resident set, MiB (threads) | peak address space, MiB (threads) | "
          "preparation's need, MiB | before meshing: triangles (up to) | after the first triangulation (up to) | "
          "first mesh | finished mesh |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for name in sweeps[0].inputs():
        for sweep, label in zip(sweeps, labels):
            threads = sorted({t for (i, t) in sweep.peaks if i == name}, key=threads_key)
            rss = ", ".join("%s (%s)" % (sweep.peaks[(name, t)]["rss"], t) for t in threads)
            vm = ", ".join("%s (%s)" % (sweep.peaks[(name, t)]["vm"], t) for t in threads)
            e = sweep.estimates.get(name, {})
            before, after = e.get("before", "-"), e.get("after", "-")
            if before == "-":
                # A program whose log holds no figures: what its refusals state.
                stated = [r["stated"] for r in sweep.rows if r["input"] == name and r["stated"] != "-"]
                firsts = [s.split(":")[1] for s in stated if s.startswith("first:")]
                meshes = [s.split(":")[1] for s in stated if s.startswith("mesh:")]
                before = firsts[0] + " (refusal)" if firsts else "-"
                after = meshes[0] + " (refusal)" if meshes else "-"
            else:
                before += " (%s)" % e.get("beforeUp", "-")
                after += " (%s)" % e.get("afterUp", "-")
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                name, label, rss, vm, e.get("preparation", "-"), before, after, e.get("first", "-"),
                e.get("final", "-")))


def matrix(sweep, label):
    for name in sweep.inputs():
        columns = []
        for kind in ("cgroup", "ulimit", "namespace"):
            for t in sorted({k[2] for k in sweep.cases if k[0] == name and k[1] == kind}, key=threads_key):
                columns.append((kind, t))
        factors = []
        for k in sweep.cases:
            if k[0] == name and k[3] not in factors:
                factors.append(k[3])
        factors.sort(key=lambda f: number(f) if number(f) is not None else 0)
        print("\n%s, %s (rows: the limit as a multiple of the peak; cgroup limits of the peak of resident set on "
              "as many threads, ulimit -v of the peak of address space on one thread)\n" % (name, label))
        print("| × peak | " + " | ".join("%s, %s thr." % (k if k != "ulimit" else "ulimit -v", t)
                                       for k, t in columns) + " |")
        print("| --- |" + " --- |" * len(columns))
        for f in factors:
            cells = []
            for kind, t in columns:
                case = sweep.cases.get((name, kind, t, f))
                cells.append(cell(case, kind) if case else "")
            print("| %s | %s |" % (f, " | ".join(cells)))


def counts(sweep):
    c = collections.Counter()
    ratios = {"cgroup": [], "ulimit": [], "namespace": []}
    claims, killed = [], []
    for (name, kind, t, f), case in sweep.cases.items():
        run = case["run"]
        c[(kind, run["result"])] += 1
        c[(kind, "runs")] += 1
        factor = number(f)
        if factor is not None and factor >= 1.25:
            c[(kind, "due", t)] += 1
            if run["result"] == "built":
                c[(kind, "dueBuilt", t)] += 1
        if kind != "namespace" and (run["result"] in ("killed", "ran out") or run["result"].startswith("exit")):
            killed.append((name, kind, t, f, run["result"]))
        if kind == "namespace" and run["result"] == "killed":
            killed.append((name, kind, t, f, "killed without a word"))
        named = [x for x in case["follow"] if x["role"].startswith("named")]
        if named:
            c[(kind, "named")] += 1
            if named[0]["result"] == "built":
                c[(kind, "namedAtOnce")] += 1
        for x in case["follow"]:
            if x["role"] == "more":
                c[(kind, "more")] += 1
                if x["result"] == "built":
                    c[(kind, "moreBuilt")] += 1
                    peak = peak_of(x, kind)
                    if peak:
                        ratios[kind].append(number(x["limit"]) / peak)
            elif x["role"] == "points":
                c[(kind, "points")] += 1
                c[(kind, "pointsBuilt")] += x["result"] == "built"
            elif x["role"] == "one":
                c[(kind, "one")] += 1
                c[(kind, "oneBuilt")] += x["result"] == "built"
        if run["result"] == "refused" and run["named"] in ("none", "figures", "fewer", "may"):
            at1000 = [x for x in case["follow"] if x["role"] in ("off1000", "at1000")]
            outcome = at1000[0]["result"] if at1000 else "-"
            said = run["named"]
            figures = [number(v) for v in run.get("at1000", "-").split("/")]
            if len(figures) == 3 and None not in figures:
                said += " (at 1000 the need up to %g MiB, %g MiB available%s)" % (
                    figures[1], figures[2], ": within the room" if figures[1] <= figures[2] else "")
            claims.append((name, kind, t, f, said, outcome))
            c[(kind, "noneSaid")] += 1
            c[(kind, "noneFalse")] += outcome == "built"
    return c, ratios, claims, killed


def summary(sweeps, labels):
    figures = [counts(s) for s in sweeps]
    print("\n| | " + " | ".join(labels) + " |")
    print("| --- |" + " --- |" * len(labels))

    def line(title, fn):
        print("| %s | %s |" % (title, " | ".join(fn(*f) for f in figures)))

    for kind, title in (("cgroup", "cgroup"), ("ulimit", "`ulimit -v`"), ("namespace", "behind a cgroup namespace")):
        if not any(f[0][(kind, "runs")] for f in figures):
            continue
        line(title + ": built / refused / killed / ran out", lambda c, r, cl, k: "%d / %d / %d / %d" % (
            c[(kind, "built")], c[(kind, "refused")], c[(kind, "killed")], c[(kind, "ran out")]))
        if kind != "namespace":
            threads = sorted({key[2] for f in figures for key in f[0] if key[0] == kind and key[1] == "due"},
                             key=threads_key)
            line(title + ": at 1.25 times the peak or more, built (threads %s)" % ", ".join(threads),
                 lambda c, r, cl, k: ", ".join("%d of %d" % (c[(kind, "dueBuilt", t)], c[(kind, "due", t)])
                                               for t in threads))
        line(title + ": sizes named that build at once",
             lambda c, r, cl, k: "%d of %d" % (c[(kind, "namedAtOnce")], c[(kind, "named")]))
        if kind == "ulimit":
            line(title + ": sizes named for one thread that build on one",
                 lambda c, r, cl, k: "%d of %d" % (c[(kind, "oneBuilt")], c[(kind, "one")]))
        line(title + ": \"more memory\" followed, built",
             lambda c, r, cl, k: "%d of %d" % (c[(kind, "moreBuilt")], c[(kind, "more")]))
        line(title + ": limit and more as a multiple of the peak reached: median, most; within 1.5",
             lambda c, r, cl, k: ("%.2f, %.2f; %d of %d" % (statistics.median(r[kind]), max(r[kind]),
                                                          sum(x <= 1.5 for x in r[kind]), len(r[kind]))
                                  if r[kind] else "-"))
        line(title + ": points that would fit, followed, built",
             lambda c, r, cl, k: "%d of %d" % (c[(kind, "pointsBuilt")], c[(kind, "points")]))
        if kind != "namespace":
            line(title + ": \"no size fits\" said (the run at 1000 built)",
                 lambda c, r, cl, k: "%d (%d)" % (c[(kind, "noneSaid")], c[(kind, "noneFalse")]))
    for sweep, label, (c, r, claims, killed) in zip(sweeps, labels, figures):
        if claims:
            print("\n%s: every refusal that names no size, and the run at 1000 under the same limit (blind to a "
                  "cgroup limit, with the check under `ulimit -v`):\n" % label)
            for name, kind, t, f, said, outcome in claims:
                print("- %s, %s, %s threads, %s times the peak: %s; at 1000: %s" % (name, kind, t, f, said, outcome))
        if killed:
            print("\n%s: runs killed or out of memory:\n" % label)
            for name, kind, t, f, result in killed:
                print("- %s, %s, %s threads, %s times the peak: %s" % (name, kind, t, f, result))


def main():
    parser = argparse.ArgumentParser(description="Tables of builds under memory limits.")
    parser.add_argument("work", nargs="+")
    parser.add_argument("--labels")
    parser.add_argument("--program", default="this")
    args = parser.parse_args()
    if len(args.work) > 2:
        sys.exit("one or two folders")
    labels = args.labels.split() if args.labels else [pathlib.Path(w.split(",")[0]).name for w in args.work]
    sweeps = [Sweep(w, args.program) for w in args.work]
    overview(sweeps, labels)
    summary(sweeps, labels)
    for sweep, label in zip(sweeps, labels):
        matrix(sweep, label)


if __name__ == "__main__":
    main()
