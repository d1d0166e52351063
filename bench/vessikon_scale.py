#!/usr/bin/env python3
"""How the transfer program's run grows with the card and with the inbox: CPU per dictation and peak resident
of whole runs (start, the card moved into the inbox, exit) of SIZES dictations, and of COUNT dictations into
an inbox that already holds FULL files against an empty one. Sides alternated, each round in fresh folders;
--other BUILD runs an earlier build's program in the same rounds. Prints min/median/max and the load.
Usage: python3 bench/vessikon_scale.py --build build/default --work DISK-FOLDER [--other BUILD]
       [--sizes 10000,50000] [--count 1000] [--full 50000] [--rounds 3]"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vessikon_process import Program, cardEmpty, load, rusage_of, signal_program  # noqa: E402


def fill(folder, n):
    """n empty files of other names, as an inbox that has served for years holds them."""
    for k in range(n):
        os.close(os.open(os.path.join(folder, f"E{k:06d}.dss"), os.O_CREAT | os.O_WRONLY, 0o644))


def run(binary, work, shm, template, count, held=0):
    prog = Program(binary, work, shm)
    prog.prepare()
    shutil.rmtree(prog.card)
    shutil.copytree(template, prog.card)
    fill(prog.inbox, held)
    # The peak by /usr/bin/time: a forked child's own maximum starts at its parent's size.
    out = tempfile.mktemp(dir=work)
    p = prog.start(("/usr/bin/time", "-f", "%M", "-o", out))
    p.stdout.readline()
    while not cardEmpty(prog.card):
        if p.poll() is not None:
            sys.exit(f"the program ended ({p.returncode}) with the card not empty ({prog.home})")
        time.sleep(0.005)
    signal_program(p, True)
    status, cpu, _ = rusage_of(p.pid)
    p.returncode = 0
    rss = int(open(out).read().split()[-1])
    os.unlink(out)
    arrived = len(os.listdir(prog.inbox)) - held
    # A long run leaves a history folder per dictation: removed beside the next rounds, not waited for.
    subprocess.Popen(["rm", "-rf", prog.home, prog.data])
    if arrived != count:
        sys.exit(f"the program carried {arrived} of {count} dictations")
    return cpu, rss / 1024


def show(name, values, unit, scale=1.0):
    v = sorted(x * scale for x in values)
    print(f"  {name:<46} min {v[0]:9.3f}  median {statistics.median(v):9.3f}  max {v[-1]:9.3f} {unit}")
    return statistics.median(v)


def arguments(sizes):
    """The options both whole-run benchmarks take."""
    a = argparse.ArgumentParser()
    a.add_argument("--build", required=True)
    a.add_argument("--other")
    a.add_argument("--work", required=True)
    a.add_argument("--shm", default="/dev/shm")
    a.add_argument("--sizes", default=sizes)
    a.add_argument("--rounds", type=int, default=3)
    return a


def programs(args):
    """The program of each side and the card maker; the work folder made."""
    builds = {"this": os.path.join(os.path.abspath(args.build), "bin/vessikon")}
    if args.other:
        builds["other"] = os.path.join(os.path.abspath(args.other), "bin/vessikon")
    os.makedirs(args.work, exist_ok=True)
    return builds, os.path.join(os.path.abspath(args.build), "bin/make_card")


def main():
    a = arguments("10000,50000")
    a.add_argument("--count", type=int, default=1000)
    a.add_argument("--full", type=int, default=50000)
    args = a.parse_args()
    builds, maker = programs(args)
    sizes = [int(s) for s in args.sizes.split(",") if s]
    templates = {}
    for n in sorted(set(sizes + [args.count])):
        templates[n] = tempfile.mkdtemp(dir=args.shm, prefix="template-")
        subprocess.run([maker, templates[n], str(n)], check=True)
    cases = [(f"{n} dictations", n, 0) for n in sizes]
    cases += [(f"{args.count} into an empty inbox", args.count, 0),
              (f"{args.count} into an inbox holding {args.full}", args.count, args.full)]
    res = {(b, c[0]): [] for b in builds for c in cases}
    load0 = load()
    order = list(builds)
    for r in range(args.rounds):
        for name, n, held in cases[r % len(cases):] + cases[:r % len(cases)]:
            for b in order if r % 2 == 0 else order[::-1]:
                res[(b, name)].append(run(builds[b], args.work, args.shm, templates[n], n, held))
    for t in templates.values():
        shutil.rmtree(t)
    print(f"vessikon runs by size, {args.rounds} rounds alternated; {len(os.sched_getaffinity(0))} CPUs;"
          f" load {load0} -> {load()}")
    for b in builds:
        print(f"{b} build ({builds[b]}):")
        med = {}
        for name, n, held in cases:
            med[name] = show(f"{name}: CPU per dictation", [c / n for c, _ in res[(b, name)]], "ms", 1000)
            show(f"{name}: peak resident", [m for _, m in res[(b, name)]], "MB")
        if len(sizes) >= 2:
            print(f"  CPU per dictation {sizes[-1]} / {sizes[0]}: "
                  f"{med[f'{sizes[-1]} dictations'] / med[f'{sizes[0]} dictations']:.2f}x")
        print(f"  CPU {args.count} into an inbox holding {args.full} / into an empty one: "
              f"{med[cases[-1][0]] / med[cases[-2][0]]:.2f}x")


if __name__ == "__main__":
    main()
