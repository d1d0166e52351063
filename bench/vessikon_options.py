#!/usr/bin/env python3
"""How the transfer program's run grows with the card under the settings that keep more per dictation: CPU per
dictation, peak resident and the time until the work is done (every file in place, every description and
wave file too) of whole runs of SIZES dictations, per case:
  move        the plain move (the yardstick of the others)
  backups     a backup copy of each dictation, the list of copies kept (DssCopyPaths.ini)
  keep100     as backups, with only the last hundred copies kept (the rest removed after the run)
  copying     copy mode: the sources stay on the card, marked
  xml         an XML description written beside each dictation that arrives
  converting  each dictation that arrives converted to a wave file by the suite's converter
  again       the card's names once more into the inbox that holds the first run's (each copy takes "#n")
Sides alternated (--other BUILD runs an earlier build's program in the same rounds), each round in fresh
folders. Prints min/median/max, the largest size's CPU per dictation over the smallest's, and the load.
Usage: python3 bench/vessikon_options.py --build build/default --work DISK-FOLDER [--other BUILD]
       [--sizes 2000,20000] [--cases move,backups,keep100,copying,xml,converting,again] [--rounds 3]"""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vessikon_process import Program, load, rusage_of, signal_program  # noqa: E402
from vessikon_scale import arguments, programs, show  # noqa: E402

SETTINGS = {
    "backups": {"SAVECOPY": "5", "SAVECOPYPATH": "{home}/Backup"},
    "keep100": {"SAVECOPY": "5", "SAVECOPYPATH": "{home}/Backup", "KEEPLAST100COPYNTW": "1"},
    "copying": {"COPYMODE": "0"},
    "xml": {"XML_EXPORT": "1"},
    "converting": {"EXPORT_TO_WAVE": "1", "WAVE_CONVERTER": "convwav.so"},
}


def set_everywhere(path, values):
    """Every line of these keys in the program's settings file (CRLF lines) takes the value."""
    lines = open(path, newline="").read().split("\r\n")
    found = set()
    for i, line in enumerate(lines):
        key = line.split("=", 1)[0]
        if "=" in line and key.upper() in values:
            lines[i] = f"{key}={values[key.upper()]}"
            found.add(key.upper())
    if found != set(values):
        sys.exit(f"{path} has no {sorted(set(values) - found)}")
    open(path, "w", newline="").write("\r\n".join(lines))


def idle(pid):
    """Waits until the program's CPU time stands still for a second: the run and what follows it are done."""
    last, still = None, 0
    while still < 10:
        time.sleep(0.1)
        f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        now = int(f[11]) + int(f[12])
        still = still + 1 if now == last else 0
        last = now


def finished(case, inbox, card, held, count):
    """The case's work is done: every dictation arrived and left the card (but in copy mode), and where it
    asks for them every description is written and every dictation converted."""
    names = os.listdir(inbox)
    if case == "converting":
        return not os.listdir(card) and sum(n.endswith(".wav") for n in names) >= count \
            and not any(n.endswith(".dss") for n in names)
    if case == "xml" and sum(n.endswith(".xml") for n in names) < count:
        return False
    return len(names) - held >= count * (2 if case == "xml" else 1) and (case == "copying" or not os.listdir(card))


def run(binary, work, shm, template, count, case, first=None):
    prog = Program(binary, work, shm)
    prog.prepare()
    conf = prog.home + "/.config/Halvorn Systems/Vessikon/Vessik.ini"
    if case in SETTINGS:
        os.makedirs(prog.home + "/Backup", exist_ok=True)
        set_everywhere(conf, {k: v.format(home=prog.home) for k, v in SETTINGS[case].items()})
    shutil.rmtree(prog.card)
    if case == "again":
        shutil.copytree(first, prog.card)  # other recordings under the same names
        p = prog.start()
        p.stdout.readline()
        while len(os.listdir(prog.inbox)) < count or os.listdir(prog.card):
            time.sleep(0.01)
        prog.stop(p)
        shutil.rmtree(prog.card)
    shutil.copytree(template, prog.card)
    held = len(os.listdir(prog.inbox))
    out = tempfile.mktemp(dir=work)
    p = prog.start(("/usr/bin/time", "-f", "%M", "-o", out))
    p.stdout.readline()
    started = time.monotonic()
    child = int(open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()[0])
    while not finished(case, prog.inbox, prog.card, held, count):
        if p.poll() is not None:
            sys.exit(f"the program ended ({p.returncode}) before its run did ({prog.home})")
        time.sleep(0.005)
    took = time.monotonic() - started
    idle(child)
    signal_program(p, True)
    _, cpu, _ = rusage_of(p.pid)
    p.returncode = 0
    rss = int(open(out).read().split()[-1])
    os.unlink(out)
    subprocess.Popen(["rm", "-rf", prog.home, prog.data])
    return cpu, rss / 1024, took


def main():
    a = arguments("2000,20000")
    a.add_argument("--cases", default="move,backups,keep100,copying,xml,converting,again")
    args = a.parse_args()
    builds, maker = programs(args)
    sizes = [int(s) for s in args.sizes.split(",") if s]
    cases = [c for c in args.cases.split(",") if c]
    templates, firsts = {}, {}
    for n in sizes:
        for made in (templates, firsts):
            made[n] = tempfile.mkdtemp(dir=args.shm, prefix="template-")
            subprocess.run([maker, made[n], str(n)], check=True, stdout=subprocess.DEVNULL)
    runs = [(c, n) for c in cases for n in sizes]
    res = {(b, r): [] for b in builds for r in runs}
    load0 = load()
    order = list(builds)
    for r in range(args.rounds):
        for case, n in runs[r % len(runs):] + runs[:r % len(runs)]:
            for b in order if r % 2 == 0 else order[::-1]:
                res[(b, (case, n))].append(run(builds[b], args.work, args.shm, templates[n], n, case, firsts[n]))
    for t in list(templates.values()) + list(firsts.values()):
        shutil.rmtree(t)
    print(f"vessikon runs by setting, {args.rounds} rounds alternated; {len(os.sched_getaffinity(0))} CPUs;"
          f" load {load0} -> {load()}")
    for b in builds:
        print(f"{b} build ({builds[b]}):")
        for case in cases:
            med = {}
            for n in sizes:
                med[n] = show(f"{case} {n}: CPU per dictation", [c / n for c, _, _ in res[(b, (case, n))]], "ms", 1000)
                show(f"{case} {n}: peak resident", [m for _, m, _ in res[(b, (case, n))]], "MB")
                show(f"{case} {n}: until done", [t for _, _, t in res[(b, (case, n))]], "s")
            if len(sizes) >= 2:
                print(f"  {case}: CPU per dictation {sizes[-1]} / {sizes[0]}: {med[sizes[-1]] / med[sizes[0]]:.2f}x")


if __name__ == "__main__":
    main()
