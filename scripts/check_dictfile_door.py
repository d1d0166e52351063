#!/usr/bin/env python3
"""Checks that the libraries above dictfile and the programs reach dictfile only through its front door.

Reads each target's real compile command from compile_commands.json:
- a target of --door finds every front-door header (dictfile/*.h) and no private header
  (dictfile/<subfolder>/...) on its include path, and a source including the door compiles while one
  including a private header fails for want of the file;
- a target of --closed sees nothing of dictfile;
- a target of --behind (dictfile itself, tests) finds the private headers, and one compiles.

usage: check_dictfile_door.py BUILD_DIR SOURCE_DIR --door T... [--closed T...] [--behind T...]
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PRIVATE_PROBE = "dictfile/container/CDssHeader.h"


def door_and_private(source_dir):
    root = os.path.join(source_dir, "dictfile")
    door = sorted(f"dictfile/{f}" for f in os.listdir(root) if f.endswith(".h"))
    private = []
    for sub in sorted(os.listdir(root)):
        if sub in ("tests", "data", "plugins") or not os.path.isdir(os.path.join(root, sub)):
            continue
        for dirpath, _, files in os.walk(os.path.join(root, sub)):
            private += [os.path.relpath(os.path.join(dirpath, f), source_dir) for f in files if f.endswith(".h")]
    return door, sorted(private)


def commands_by_target(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    found = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        output = e.get("output", "")
        if not output and "-o" in args:
            output = args[args.index("-o") + 1]
        marker = "CMakeFiles/"
        if marker not in output:
            continue
        target = output.split(marker, 1)[1].split("/", 1)[0]
        if target.endswith(".dir"):
            found.setdefault(target[:-4], (e["directory"], args, e["file"]))
    return found


def include_dirs(directory, args):
    dirs = []
    i = 0
    while i < len(args):
        a = args[i]
        for flag in ("-isystem", "-iquote", "-idirafter", "-I"):
            if a == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag):
                dirs.append(a[len(flag):])
                break
        i += 1
    return [os.path.normpath(os.path.join(directory, d)) for d in dirs]


def syntax_command(args, source, probe):
    """The target's own command, checking the probe's syntax instead of compiling its source."""
    out = []
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if i == 0 and os.path.basename(a) == "ccache":
            continue
        if a in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a == source:
            continue
        out.append(a)
    return out + ["-fsyntax-only", probe]


def compile_probe(directory, args, source, includes, workdir, name):
    probe = os.path.join(workdir, name + ".cpp")
    with open(probe, "w") as f:
        f.write("".join(f'#include "{h}"\n' for h in includes))
    r = subprocess.run(syntax_command(args, source, probe), cwd=directory, capture_output=True, text=True)
    return r.returncode, r.stderr


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir")
    p.add_argument("source_dir")
    p.add_argument("--door", nargs="+", default=[])
    p.add_argument("--closed", nargs="*", default=[])
    p.add_argument("--behind", nargs="*", default=[])
    a = p.parse_args()

    door, private = door_and_private(a.source_dir)
    commands = commands_by_target(a.build_dir)
    failures = []

    def reachable(dirs, header):
        return [d for d in dirs if os.path.isfile(os.path.join(d, header))]

    for target in a.door + a.closed + a.behind:
        if target not in commands:
            failures.append(f"{target}: no compile command in compile_commands.json")
    if failures:
        print("\n".join(failures))
        return 1

    for target in a.door + a.closed:
        directory, args, _ = commands[target]
        dirs = include_dirs(directory, args)
        for h in private:
            for d in reachable(dirs, h):
                failures.append(f"{target}: private header {h} reachable through {d}")
        if target in a.door:
            for h in door:
                if not reachable(dirs, h):
                    failures.append(f"{target}: front-door header {h} not on the include path")
        else:
            for d in dirs:
                if os.path.exists(os.path.join(d, "dictfile")):
                    failures.append(f"{target}: sees dictfile through {d}")
    for target in a.behind:
        directory, args, _ = commands[target]
        if not reachable(include_dirs(directory, args), PRIVATE_PROBE):
            failures.append(f"{target}: cannot look behind the front door ({PRIVATE_PROBE})")

    # What the compiler makes of it: the door compiles from above, a private header does not; behind the
    # door it does.
    with tempfile.TemporaryDirectory() as workdir:
        jobs = []
        for target in a.door:
            directory, args, source = commands[target]
            jobs.append((target, "door", True, (directory, args, source, door, workdir, target + "_door")))
            jobs.append(
                (target, "private", False, (directory, args, source, [PRIVATE_PROBE], workdir, target + "_private"))
            )
        for target in a.behind:
            directory, args, source = commands[target]
            probe = (directory, args, source, [PRIVATE_PROBE], workdir, target + "_behind")
            jobs.append((target, "behind", True, probe))
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda j: compile_probe(*j[3]), jobs))
        for (target, kind, should_compile, _), (rc, err) in zip(jobs, results):
            if should_compile and rc != 0:
                failures.append(f"{target}: the {kind} probe does not compile:\n{err}")
            elif not should_compile and (rc == 0 or "No such file" not in err or PRIVATE_PROBE not in err):
                failures.append(f"{target}: including {PRIVATE_PROBE} did not fail for want of the file:\n{err}")

    if failures:
        print("\n".join(failures))
        return 1
    print(
        f"{len(a.door)} targets see only the {len(door)} front-door headers of dictfile; "
        f"{len(a.closed)} see none; {len(a.behind)} look behind the door"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
