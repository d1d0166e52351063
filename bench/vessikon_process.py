#!/usr/bin/env python3
"""The transfer program as a user runs it, against the floor program, in one run, sides alternated, each
round in fresh folders: start to "ready" with an empty card, exit, the whole process (start, N dictations
from a card folder on tmpfs into the inbox on the disk, exit), the job alone (from "ready" until the card is
empty), CPU of each side, resident memory idle and the peak of a large card (/usr/bin/time -v).
Prints min/median/max per figure, the ratios of the medians and the load. Run by bench/run-all.sh.
--other BUILD adds the program of another build (an earlier one) as a third side of the same rounds, so that
a change is measured against what it changes, alternated, under the same load (start and exit too);
--start-only measures start to "ready" and exit alone.
--sizes 100,1000,10000,50000 runs cards of those sizes instead (--size-rounds rounds each, the program with
the history on against reqfloor's req and reqv, alternated) and prints per size the CPU per dictation and the
peak resident of each side, min/median/max, with the load.
reqfloor runs in slices of --slice dictations (default the program's 1,024): one flush per slice, as the
program makes them, and no more copies open at once than a slice holds.
The program runs on the configuration its first start writes (as users get it: the history on) and, as a
second side, with the history off (DS_LOGGING=0 in Select.ini); beside them bench/tools/reqfloor.c, the required
steps alone, in its modes req (with history), reqnh (without) and reqv (req with the read-back and
compare). The ratios are taken per round and given as median [min..max]; --json keeps them for the table of
both core sets (--table)."""
import argparse, json, os, resource, shutil, signal, statistics, subprocess, sys, tempfile, time


def load():
    return open("/proc/loadavg").read().split()[0]


def env_for(home, data):
    """A user of their own: home and inbox on the disk, data (the card) and the runtime folder on tmpfs, as
    /run/user/<uid> is."""
    e = dict(os.environ)
    e.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=data, XDG_RUNTIME_DIR=data + "/run",
             QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8")
    e.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.makedirs(data + "/run", mode=0o700, exist_ok=True)
    return e


def rusage_of(pid):
    _, status, ru = os.wait4(pid, 0)
    return status, ru.ru_utime + ru.ru_stime, ru.ru_maxrss


def peak_of(pid):
    """The program's own high-water mark (MB), read before it ends: a child's ru_maxrss also counts this
    script's resident memory at the fork (about 60 MB after copying a card of 50,000), so it cannot tell
    the program's peak below that."""
    return next(int(l.split()[1]) for l in open(f"/proc/{pid}/status") if l.startswith("VmHWM:")) / 1024


def program_pid(p, wrapped):
    """The program's process id, also when a tool (time, strace, perf) runs it as its child."""
    if not wrapped:
        return p.pid
    return int(open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()[0])


class Program:
    """One start of vessikon with its own home on the disk and its card on tmpfs."""

    def __init__(self, binary, work, shm, timed=None, history=True, settings=()):
        self.home = tempfile.mkdtemp(dir=work, prefix="home-")
        self.data = tempfile.mkdtemp(dir=shm, prefix="data-")
        self.env = env_for(self.home, self.data)
        self.binary = binary
        self.card = self.data + "/Vessikon/Card/DSS"
        self.inbox = self.home + "/Documents/Dictations/Inbox"
        self.timed = timed
        self.history = history
        self.settings = settings

    def prepare(self):
        # The first start writes the configuration; it is not measured.
        p = self.start()
        p.stdout.readline()
        self.stop(p)
        conf = self.home + "/.config/Halvorn Systems/Vessikon/"
        if not self.history:
            set_ini(conf + "Select.ini", "APPLICATIONS", "DS_LOGGING", "0")
        for setting in self.settings:
            name, section, kv = setting.split(":", 2)
            key, value = kv.split("=", 1)
            set_ini(conf + name, section, key, value)

    def start(self, wrap=()):
        return subprocess.Popen(list(wrap) + [self.binary], env=self.env, stdout=subprocess.PIPE,
                                stderr=None if os.environ.get("BENCH_STDERR") else subprocess.DEVNULL)

    @staticmethod
    def stop(p):
        p.send_signal(signal.SIGTERM)
        p.wait()

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.data, ignore_errors=True)


def set_ini(path, section, key, value):
    """One key of an INI file the program wrote (CRLF lines), set or added, before a measured start."""
    lines = open(path, newline="").read().split("\r\n") if os.path.exists(path) else []
    head = f"[{section}]"
    try:
        at = next(i for i, l in enumerate(lines) if l.strip().upper() == head.upper())
    except StopIteration:
        lines = [l for l in lines if l] + [head]
        at = len(lines) - 1
    end = next((i for i in range(at + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    for i in range(at + 1, end):
        if lines[i].split("=", 1)[0].upper() == key.upper():
            lines[i] = f"{key}={value}"
            break
    else:
        lines.insert(end, f"{key}={value}")
    open(path, "w", newline="").write("\r\n".join(l for l in lines) + ("\r\n" if lines[-1] else ""))


def cardEmpty(folder):
    with os.scandir(folder) as it:
        return not any(True for _ in it)


def signal_program(p, wrapped):
    """SIGTERM to the program, also when a tool (time, strace, perf) runs it as its child."""
    if not wrapped:
        p.send_signal(signal.SIGTERM)
        return
    for k in open(f"/proc/{p.pid}/task/{p.pid}/children").read().split():
        os.kill(int(k), signal.SIGTERM)


def settle():
    """What an earlier side left (its removed folders, their journal and discards) is on the disk before the next
    side starts: no side pays for another's."""
    subprocess.run(["sync"], check=True)


def run_program_whole(binary, work, shm, template, count, wrap=(), history=True, settings=()):
    prog = Program(binary, work, shm, history=history, settings=settings)
    prog.prepare()
    shutil.rmtree(prog.card)
    shutil.copytree(template, prog.card)
    settle()
    t0 = time.monotonic()
    p = prog.start(wrap)
    p.stdout.readline()
    t_ready = time.monotonic()
    while not cardEmpty(prog.card):
        if p.poll() is not None:
            sys.exit(f"the program ended ({p.returncode}) with the card not empty ({prog.home})")
        time.sleep(0.001)
    t_empty = time.monotonic()
    rss = peak_of(program_pid(p, bool(wrap)))
    signal_program(p, bool(wrap))
    status, cpu, _ = rusage_of(p.pid)
    p.returncode = 0
    t_end = time.monotonic()
    arrived = len(os.listdir(prog.inbox))
    prog.cleanup()
    if arrived != count:
        sys.exit(f"the program carried {arrived} of {count} dictations")
    return dict(whole=t_end - t0, job=t_empty - t_ready, ready=t_ready - t0, tail=t_end - t_empty, cpu=cpu,
                rss=rss)


def run_floor(floor, work, shm, template, count):
    card = tempfile.mkdtemp(dir=shm, prefix="card-")
    inbox = tempfile.mkdtemp(dir=work, prefix="inbox-")
    shutil.rmtree(card)
    shutil.copytree(template, card)
    settle()
    t0 = time.monotonic()
    p = subprocess.Popen([floor, card, inbox])
    status, cpu, rss = rusage_of(p.pid)
    took = time.monotonic() - t0
    arrived = len(os.listdir(inbox))
    shutil.rmtree(card)
    shutil.rmtree(inbox)
    if status != 0 or arrived != count:
        sys.exit(f"the floor program failed ({arrived} of {count})")
    return dict(whole=took, job=took, cpu=cpu)


def run_reqfloor(tool, mode, work, shm, template, count, slice=1024):
    """bench/tools/reqfloor in one mode: card on tmpfs, inbox, history base and protocol on the disk."""
    card = tempfile.mkdtemp(dir=shm, prefix="card-")
    priv = tempfile.mkdtemp(dir=shm, prefix="priv-")
    place = tempfile.mkdtemp(dir=work, prefix="reqfloor-")
    for d in ("Inbox", "_SysLogs"):
        os.makedirs(os.path.join(place, d))
    shutil.rmtree(card)
    shutil.copytree(template, card)
    os.rmdir(priv)  # reqfloor makes its private folder
    settle()
    t0 = time.monotonic()
    p = subprocess.Popen([tool, "-s", str(slice), mode, card, place + "/Inbox", place + "/_SysLogs", priv,
                          place + "/Protocol.txt"], stdout=subprocess.PIPE)
    out = p.stdout.read()
    status, cpu, rss = rusage_of(p.pid)
    took = time.monotonic() - t0
    p.returncode = 0
    arrived = len(os.listdir(place + "/Inbox"))
    left = len(os.listdir(card))
    for d in (card, priv, place):
        shutil.rmtree(d, ignore_errors=True)
    if status != 0 or arrived != count or left:
        sys.exit(f"reqfloor {mode} failed ({arrived} of {count}, {left} left): {out!r}")
    return dict(whole=took, job=took, cpu=cpu, rss=json.loads(out)["peak_kb"] / 1024)


def run_start_exit(binary, work, shm):
    prog = Program(binary, work, shm)
    prog.prepare()
    t0 = time.monotonic()
    p = prog.start()
    p.stdout.readline()
    t_ready = time.monotonic()
    time.sleep(0.3)  # the first run on an empty card is over
    t1 = time.monotonic()
    p.send_signal(signal.SIGTERM)
    status, cpu, rss = rusage_of(p.pid)
    p.returncode = 0
    t_end = time.monotonic()
    prog.cleanup()
    return dict(ready=t_ready - t0, exit=t_end - t1)


def time_v(binary, work, shm, template, idle, history=True):
    """Maximum resident set size by /usr/bin/time -v: idle at "ready" with an empty card, or over a card."""
    prog = Program(binary, work, shm, history=history)
    prog.prepare()
    if template:
        shutil.rmtree(prog.card)
        shutil.copytree(template, prog.card)
    out = tempfile.mktemp(dir=work)
    p = prog.start(("/usr/bin/time", "-v", "-o", out))
    p.stdout.readline()
    if template:
        while not cardEmpty(prog.card):
            time.sleep(0.005)
    time.sleep(idle)
    signal_program(p, True)
    p.wait()
    kb = next(int(l.split(":")[1]) for l in open(out) if "Maximum resident set size" in l)
    os.unlink(out)
    prog.cleanup()
    return kb / 1024


def print_per_dictation(lines, count):
    """strace -c's table with the calls per dictation beside each line."""
    for l in lines[:2]:
        print(l.rstrip())
    for l in lines[2:]:
        f = l.split()
        if len(f) >= 5 and f[3].isdigit():
            print(f"{l.rstrip():<75} {int(f[3]) / count:7.2f} a dictation")
        elif l.strip():
            print(l.rstrip())


def run_sizes(args, binary, reqfloor, maker):
    """Cards of each size, the program (history on) and reqfloor's req and reqv alternated in fresh folders: CPU
    per dictation and peak resident (the program's own high-water mark) of each side, min/median/max, and the program's CPU against
    req's per round. The sizes take turns within each round too, so that how the cost grows with the card compares
    runs made under the same conditions."""
    other = os.path.join(args.other, "bin/vessikon") if args.other else None
    sides = ("prog", "req", "reqv") + (("other",) if other else ())
    print(f"by size: {args.size_rounds} rounds, the sizes and sides alternated in each, 60 KiB dictations, reqfloor in"
          f" slices of {args.slice}; {len(os.sched_getaffinity(0))} CPUs")
    templates = {}
    for count in args.sizes:
        templates[count] = tempfile.mkdtemp(dir=args.shm, prefix="template-")
        subprocess.run([maker, templates[count], str(count)], check=True)
    load0 = load()
    res = {count: {side: [] for side in sides} for count in args.sizes}
    for r in range(args.size_rounds):
        for count in args.sizes if r % 2 == 0 else args.sizes[::-1]:
            k = r % len(sides)
            for side in sides[k:] + sides[:k]:
                if side in ("prog", "other"):
                    res[count][side].append(run_program_whole(binary if side == "prog" else other, args.work,
                                                              args.shm, templates[count], count, settings=args.set))
                else:
                    res[count][side].append(run_reqfloor(reqfloor, side, args.work, args.shm, templates[count], count,
                                                         args.slice))
    for template in templates.values():
        shutil.rmtree(template)
    print(f"  load {load0} -> {load()}")
    names = {"prog": "program", "other": "other build"}
    for count in args.sizes:
        print(f"  {count} dictations")
        for side in sides:
            lo, med, hi = stats([x["cpu"] / count for x in res[count][side]], 1000)
            plo, pmed, phi = stats([x["rss"] for x in res[count][side]], 1)
            name = names.get(side, f"reqfloor {side}")
            print(f"    {name:<14} CPU per dictation min {lo:6.3f} median {med:6.3f} max {hi:6.3f} ms;"
                  f"  peak min {plo:6.1f} median {pmed:6.1f} max {phi:6.1f} MB")
        print(f"    program CPU / req's CPU per round {fmt(ratio(res[count]['prog'], 'cpu', res[count]['req'], 'cpu'))},"
              f" / reqv's {fmt(ratio(res[count]['prog'], 'cpu', res[count]['reqv'], 'cpu'))}")
    small = args.sizes[0]
    for count in args.sizes[1:]:
        print(f"  CPU per dictation, {count} / {small}, per round:")
        for side in sides:
            per = sorted((a["cpu"] / count) / (b["cpu"] / small) for a, b in zip(res[count][side], res[small][side]))
            print(f"    {names.get(side, f'reqfloor {side}'):<14} {fmt([per[0], statistics.median(per), per[-1]])}")


def stats(values, scale=1000):
    v = sorted(x * scale for x in values)
    return v[0], statistics.median(v), v[-1]


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build")
    a.add_argument("--work", help="a folder on the disk")
    a.add_argument("--shm", default="/dev/shm")
    a.add_argument("--count", type=int, default=1000)
    a.add_argument("--rounds", type=int, default=7)
    a.add_argument("--peak-count", type=int, default=10000)
    a.add_argument("--other", help="the build folder of a program to measure beside it (an earlier build)")
    a.add_argument("--strace", action="store_true",
                   help="strace -c -f of one whole run instead of the figures, with the calls per dictation")
    a.add_argument("--perf", action="store_true", help="perf record of one whole run (perf.data in the work folder)")
    a.add_argument("--start-only", action="store_true",
                   help="only start to ready and exit (with --other, of both builds in turn)")
    a.add_argument("--no-history", action="store_true", help="--strace and --perf: with the history off")
    a.add_argument("--set", action="append", default=[], metavar="FILE:SECTION:KEY=VALUE",
                   help="a setting changed after the first start, for every start of the program (Vessik.ini...)")
    a.add_argument("--json", help="the per-round figures and ratios into this file (for --table)")
    a.add_argument("--sizes", type=lambda v: [int(x) for x in v.split(",") if x],
                   help="card sizes to run instead of the rounds (100,1000,10000,50000): CPU per dictation and peak")
    a.add_argument("--size-rounds", type=int, default=3)
    a.add_argument("--slice", type=int, default=1024, help="reqfloor's slice (the program's is 1,024 dictations)")
    a.add_argument("--table", nargs=2, metavar=("ALL.json", "TWO.json"),
                   help="print the table of two runs (all cores, two cores) and end")
    args = a.parse_args()
    if args.table:
        print_table(*[json.load(open(f)) for f in args.table])
        return
    args.build, args.work = os.path.abspath(args.build), os.path.abspath(args.work)
    binary = os.path.join(args.build, "bin/vessikon")
    floor = os.path.join(args.build, "bin/floor_move")
    reqfloor = os.path.join(args.build, "bin/reqfloor")
    maker = os.path.join(args.build, "bin/make_card")
    os.makedirs(args.work, exist_ok=True)
    if args.sizes:
        run_sizes(args, binary, reqfloor, maker)
        return
    template = tempfile.mkdtemp(dir=args.shm, prefix="template-")
    subprocess.run([maker, template, str(args.count)], check=True)
    if args.strace:
        out = os.path.join(args.work, "strace-c.txt")
        trace = os.environ.get("STRACE_FULL")
        run_program_whole(binary, args.work, args.shm, template, args.count,
                          ("strace", "-f", "-o", trace) if trace else ("strace", "-c", "-f", "-o", out),
                          history=not args.no_history, settings=args.set)
        if trace:
            shutil.rmtree(template)
            return
        shutil.rmtree(template)
        print_per_dictation(open(out).readlines(), args.count)
        return
    if args.perf:
        out = os.path.join(args.work, "perf.data")
        run_program_whole(binary, args.work, args.shm, template, args.count,
                          ("perf", "record", "-q", "-F", "5000", "--call-graph", "dwarf,16384", "-o", out), history=not args.no_history,
                          settings=args.set)
        shutil.rmtree(template)
        subprocess.run(["perf", "report", "-i", out, "--no-children", "--sort", "dso,sym", "--stdio", "-g", "none",
                        "--percent-limit", "0.7"], stderr=subprocess.DEVNULL)
        return
    load0 = load()
    res = {"prog": [], "prognh": [], "floor": [], "req": [], "reqnh": [], "reqv": [], "start": [], "other": [],
           "other_start": []}
    other = os.path.join(args.other, "bin/vessikon") if args.other else None
    sides = ("prog", "req", "prognh", "reqnh", "floor", "reqv") + (("other",) if other else ())
    for r in range(args.rounds):
        # Each side in each place of the order in turn.
        k = r % len(sides)
        for side in [] if args.start_only else sides[k:] + sides[:k]:
            if side == "floor":
                res["floor"].append(run_floor(floor, args.work, args.shm, template, args.count))
            elif side.startswith("req"):
                res[side].append(run_reqfloor(reqfloor, side, args.work, args.shm, template, args.count, args.slice))
            else:
                res[side].append(run_program_whole(binary if side != "other" else other, args.work, args.shm, template,
                                                   args.count, history=side != "prognh", settings=args.set))
        # Start and exit too, the two builds in turn.
        for side in (("prog", "other") if other else ("prog",))[::1 if r % 2 == 0 else -1]:
            res["start" if side == "prog" else "other_start"].append(
                run_start_exit(binary if side == "prog" else other, args.work, args.shm))
    shutil.rmtree(template)
    if args.start_only:
        print(f"vessikon start and exit, {args.rounds} rounds; {len(os.sched_getaffinity(0))} CPUs;"
              f" load {load0} -> {load()}")
        for name, key in (("start to ready", "start"), ("other build start to ready", "other_start")):
            if res[key]:
                lo, med, hi = stats([s["ready"] for s in res[key]])
                print(f"  {name:<28} min {lo:8.1f}  median {med:8.1f}  max {hi:8.1f} ms")
                lo, med, hi = stats([s["exit"] for s in res[key]])
                print(f"  {'  exit':<28} min {lo:8.1f}  median {med:8.1f}  max {hi:8.1f} ms")
        return
    idle = [time_v(binary, args.work, args.shm, None, 1.0) for _ in range(3)]
    peak_tpl = tempfile.mkdtemp(dir=args.shm, prefix="template-")
    subprocess.run([maker, peak_tpl, str(args.peak_count)], check=True)
    peak_hist = time_v(binary, args.work, args.shm, peak_tpl, 0.2)
    peak = time_v(binary, args.work, args.shm, peak_tpl, 0.2, history=False)
    # The earlier build's peaks, for its column of the table.
    peak_other = [time_v(other, args.work, args.shm, peak_tpl, 0.2, history=False),
                  time_v(other, args.work, args.shm, peak_tpl, 0.2)] if other else None
    shutil.rmtree(peak_tpl)
    load1 = load()

    cpus = len(os.sched_getaffinity(0))
    print(f"vessikon against the floor program: {args.count} dictations x 60 KiB, card on tmpfs ({args.shm}),"
          f" inbox on the disk ({args.work}); {args.rounds} rounds alternated; {cpus} CPUs; load {load0} -> {load1}")

    def line(name, values, unit="ms", scale=1000):
        lo, med, hi = stats(values, scale)
        print(f"  {name:<28} min {lo:8.1f}  median {med:8.1f}  max {hi:8.1f} {unit}")
        return med

    st = res["start"]
    ready = line("start to ready (empty card)", [s["ready"] for s in st])
    ex = line("exit", [s["exit"] for s in st])
    pw = line("program whole process", [s["whole"] for s in res["prog"]])
    fw = line("floor program", [s["whole"] for s in res["floor"]])
    pj = line("program job alone", [s["job"] for s in res["prog"]])
    # The whole process less the job: its start over a full card and what follows the card's last file.
    line("  start to ready (full card)", [s["ready"] for s in res["prog"]])
    line("  card empty to end", [s["tail"] for s in res["prog"]])
    pc = line("program CPU", [s["cpu"] for s in res["prog"]])
    fc = line("floor CPU", [s["cpu"] for s in res["floor"]])
    print(f"  whole process / floor {pw / fw:.2f}x   job alone / floor {pj / fw:.2f}x   CPU / floor's {pc / fc:.2f}x")
    if other:
        line("other build start to ready", [s["ready"] for s in res["other_start"]])
        line("other build exit", [s["exit"] for s in res["other_start"]])
        ow = line("other build whole process", [s["whole"] for s in res["other"]])
        oj = line("other build job alone", [s["job"] for s in res["other"]])
        line("  start to ready (full card)", [s["ready"] for s in res["other"]])
        line("  card empty to end", [s["tail"] for s in res["other"]])
        oc = line("other build CPU", [s["cpu"] for s in res["other"]])
        print(f"  other build: whole process / floor {ow / fw:.2f}x   job alone / floor {oj / fw:.2f}x"
              f"   CPU / floor's {oc / fc:.2f}x")
    line("without history whole", [s["whole"] for s in res["prognh"]])
    line("without history job", [s["job"] for s in res["prognh"]])
    line("without history CPU", [s["cpu"] for s in res["prognh"]])
    for mode in ("req", "reqnh", "reqv"):
        line(f"reqfloor {mode}", [s["whole"] for s in res[mode]])
        line(f"reqfloor {mode} CPU", [s["cpu"] for s in res[mode]])
    lo, med, hi = stats(idle, 1)
    print(f"  resident idle (time -v)      min {lo:8.1f}  median {med:8.1f}  max {hi:8.1f} MB")
    print(f"  resident peak, {args.peak_count} dictations: {peak_hist:.1f} MB (history on, as started first),"
          f" {peak:.1f} MB (off)")
    ratios = {name: ratio(res[a], ka, res[b], kb) for name, a, ka, b, kb in RATIOS}
    for name, _, _, _, _ in RATIOS:
        print(f"  {name:<44} {fmt(ratios[name])}")
    # The earlier build against the same rounds of the yardsticks (its rows with the history on).
    ratios_other = {name: ratio(res["other"], ka, res[b], kb) for name, a, ka, b, kb in RATIOS
                    if a == "prog"} if other else None
    if other:
        print(f"  other build: resident peak, {args.peak_count} dictations: {peak_other[1]:.1f} MB (history on),"
              f" {peak_other[0]:.1f} MB (off)")
        for name, r in ratios_other.items():
            print(f"  other build: {name:<31} {fmt(r)}")
    if args.json:
        json.dump(dict(peak_count=args.peak_count, cpus=cpus, load=[load0, load1], count=args.count, rounds=args.rounds, ratios=ratios,
                       peak=[peak, peak_hist], ratios_other=ratios_other, peak_other=peak_other,
                       sides={k: v for k, v in res.items() if v}), open(args.json, "w"))


# The figures: the program's side against reqfloor's mode of the same round.
RATIOS = (("job with history / req", "prog", "job", "req", "whole"),
          ("whole process with history / req", "prog", "whole", "req", "whole"),
          ("CPU with history / req's CPU", "prog", "cpu", "req", "cpu"),
          ("job with history / reqv", "prog", "job", "reqv", "whole"),
          # The comparison after the flush is required (a card file goes only once its copy is read back):
          # reqv's CPU is that of the required steps with it.
          ("CPU with history / reqv's CPU", "prog", "cpu", "reqv", "cpu"),
          ("job without history / reqnh", "prognh", "job", "reqnh", "whole"),
          ("whole process without history / reqnh", "prognh", "whole", "reqnh", "whole"),
          ("CPU without history / reqnh's CPU", "prognh", "cpu", "reqnh", "cpu"))


def ratio(sides_a, key_a, sides_b, key_b):
    """Per round (the two sides ran next to each other): min, median, max."""
    v = sorted(a[key_a] / b[key_b] for a, b in zip(sides_a, sides_b))
    return [v[0], statistics.median(v), v[-1]]


def fmt(r):
    return f"{r[1]:.2f} [{r[0]:.2f}..{r[2]:.2f}]"


def print_table(every, two):
    print(f"{every['count']} dictations x 60 KiB, {every['rounds']} rounds alternated; load {every['load'][0]} -> "
          f"{every['load'][1]} (all {every['cpus']} cores), {two['load'][0]} -> {two['load'][1]} (two cores)")
    before = every.get("ratios_other") and two.get("ratios_other")
    if before:
        # With --other: the earlier build's column beside this one's, from the same rounds.
        print("| figure | earlier build, all cores / two cores | this build, all cores / two cores |")
        print("|---|---|---|")
    else:
        print("| figure | all cores / two cores |")
        print("|---|---|")
    for name, _, _, _, _ in RATIOS:
        now = f"{fmt(every['ratios'][name])} / {fmt(two['ratios'][name])}"
        if before:
            was = (f"{fmt(every['ratios_other'][name])} / {fmt(two['ratios_other'][name])}"
                   if name in every["ratios_other"] else "")
            print(f"| {name} | {was} | {now} |")
        else:
            print(f"| {name} | {now} |")
    for d, cores in ((every, "all"), (two, "two")):
        s = d["sides"]
        cpu = lambda k: statistics.median(x["cpu"] for x in s[k])
        print(f"| CPU s, {cores} cores: program with history / req; without / reqnh | {cpu('prog'):.3f} / "
              f"{cpu('req'):.3f}; {cpu('prognh'):.3f} / {cpu('reqnh'):.3f} |")
    peaks = f"{every['peak'][0]:.1f} / {every['peak'][1]:.1f}"
    if before:
        peaks = f"{every['peak_other'][0]:.1f} / {every['peak_other'][1]:.1f} | " + peaks
    print(f"| peak resident, {every.get('peak_count', 'large card')}: history off / on (MB) | {peaks} |")


if __name__ == "__main__":
    main()
