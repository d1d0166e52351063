#!/usr/bin/env python3
"""Writes transfer/program/vessikon-order.ld, the order of the program's code: the functions a start and a
run over a card use, placed together ahead of the rest, so that a run maps the pages holding them and not
the unused code between them (the kernel maps a page's neighbours with it).

The functions are those valgrind's callgrind sees running while the program (as the bench starts it: its
first-start configuration, the card on tmpfs) carries a card of --count dictations, more than one slice,
slowly enough that the progress window shows. Names no longer in the program match nothing and do no harm;
run it again when much of a run's code has changed:
    python3 bench/code_order.py --build build/default"""
import argparse, os, re, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vessikon_process as vp  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_functions(build, count, work, shm):
    """The mangled names of the program's functions that ran."""
    binary = os.path.join(build, "bin/vessikon")
    template = tempfile.mkdtemp(dir=shm, prefix="order-card-")
    out = tempfile.mktemp(dir=work, prefix="callgrind-")
    subprocess.run([os.path.join(build, "bin/make_card"), template, str(count)], check=True)
    prog = vp.Program(binary, work, shm)
    try:
        prog.prepare()
        shutil.rmtree(prog.card)
        shutil.copytree(template, prog.card)
        p = prog.start(("valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no",
                        "--callgrind-out-file=" + out))
        p.stdout.readline()
        while not vp.cardEmpty(prog.card):
            if p.poll() is not None:
                sys.exit(f"the program ended ({p.returncode}) with the card not empty")
            time.sleep(0.05)
        time.sleep(1)  # the end of the run and the window's close
        vp.Program.stop(p)
        return with_thunks(functions_of(out, binary), binary)
    finally:
        prog.cleanup()
        shutil.rmtree(template, ignore_errors=True)
        if os.path.exists(out):
            os.unlink(out)


def functions_of(callgrind_out, binary):
    """The binary's functions in a callgrind profile, in the order first met. Names are compressed: "(n) name"
    the first time, "(n)" after. The profile does not always tell which object a function is in (not for a
    program whose code is ordered), so the names are matched against the program's own symbols."""
    symbols = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    text = {f[2] for f in (line.split() for line in symbols.splitlines()) if len(f) == 3 and f[1] in "tTwW"}
    names, found = {}, {}
    pattern = re.compile(r"c?fn=\((\d+)\)(?: (.*))?")
    for line in open(callgrind_out, errors="replace"):
        m = pattern.match(line.rstrip("\n"))
        if not m:
            continue
        key, name = m.groups()
        if name:
            names[key] = name
        name = names[key].split("'")[0]
        if name in text:
            found.setdefault(name, None)
    return list(found)


def with_thunks(functions, binary):
    """The functions with their thunks and the thunks with their functions: a call through a base class's
    table runs the thunk, which the profile may count as the function itself, and a thunk of a function
    defined in its class is in that function's section."""
    ran = set(functions)
    extra = []
    symbols = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    for line in symbols.splitlines():
        name = line.split()[-1]
        m = re.fullmatch(r"_ZT[hv](?:n?\d+_)+(.*)", name) or re.fullmatch(r"_ZTc(?:[hv]n?\d+_){2}(.*)", name)
        if not m:
            continue
        target = "_Z" + m.group(1)
        if target in ran and name not in ran:
            extra.append(name)
        elif name in ran and target not in ran:
            extra.append(target)
    return functions + extra


def sections(functions):
    """Each function's section (-ffunction-sections names it after the function). A class's complete and base
    constructors (destructors) are one function in the base variant's section. Where in the group a function
    lies matters little: by the peak of a run, all of them have run."""
    out = {}
    for f in functions:
        if not re.fullmatch(r"[A-Za-z0-9_.$]+", f) or f.endswith(".cold") or f.startswith("_GLOBAL__sub_I"):
            continue
        out.setdefault(f, None)
        for a, b in (("C1E", "C2E"), ("D1E", "D2E"), ("D0E", "D2E")):
            if a in f:
                out.setdefault(f.replace(a, b, 1), None)
    # Sorted, so that a new profile changes only the lines of functions that came or went.
    return sorted(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default")
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--work", default="/var/tmp")
    ap.add_argument("--shm", default="/dev/shm")
    ap.add_argument("--out", default=os.path.join(SOURCE, "transfer/program/vessikon-order.ld"))
    args = ap.parse_args()
    work = tempfile.mkdtemp(dir=args.work, prefix="code-order-")
    try:
        names = sections(run_functions(args.build, args.count, work, args.shm))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(args.out, "w") as f:
        f.write("/* The functions a start and a run use, ahead of the rest of the code (bench/code_order.py). */\n")
        f.write("SECTIONS\n{\n  .text.run : {\n")
        # The C library's static part (pthread_atfork, called at every start) has no section per function.
        f.write("    *libc_nonshared.a:*(.text .text.*)\n")
        for n in names:
            f.write(f"    *(.text.{n})\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"{len(names)} functions -> {args.out}")


if __name__ == "__main__":
    main()
