#!/usr/bin/env python3
"""Checks that the libraries above dictfile and the programs reach dictfile only through its front door.

Reads each target's real compile command from compile_commands.json:
- a target of --door finds every front-door header (dictfile/*.h) and no private header
  (dictfile/<subfolder>/...) on its include path, and a source including the door compiles while one
  including a private header fails for want of the file;
- a target of --closed sees nothing of dictfile;
- a target of --behind (dictfile itself, tests) finds the private headers, and one compiles;
- a front-door header includes only the private headers listed for it in EXPOSED (what callers use of it
  needs their definitions), and no more than MAX_REACHABLE private headers come with the door, as the
  compiler counts them.

usage: check_dictfile_door.py BUILD_DIR SOURCE_DIR --door T... [--closed T...] [--behind T...]
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PRIVATE_PROBE = "dictfile/container/CDssHeader.h"

# The private headers a front-door header may include: the classes and codes its callers use by value or
# call into. Everything else a door header names is forward-declared or behind a pimpl or an interface.
EXPOSED = {
    "Dictation.h": {"container/DssErrors.h"},
    "DictationHeader.h": {
        "container/CDssFileHeader.h",
        "container/CDssHeader.h",
        "container/DssErrors.h",
        "container/DssHeaderFile.h",
        "container/CBlockFile.h",
    },
    "DictationBlocks.h": {
        "container/CDssHeader2.h",
        "container/CDssHeader3.h",
        "container/CDssHeader4.h",
        "container/CDssHeader5.h",
        "container/CDssHeader6.h",
    },
    "DictationMarks.h": {"frames/UtilsBeep.h", "container/CDssInfos.h"},
    "DictationCipher.h": {"crypt/DssCrypt.h"},
    "DictationConversion.h": {"container/DssPrivateTemp.h", "shell/ConverterPlugins.h"},
    "DictationDialogs.h": {
        "dialogs/CDProtocolList.h",
        "dialogs/CDlgGetPath.h",
        "dialogs/CDssExport.h",
        "dialogs/CDssPassword.h",
        "dialogs/CEditDssFileName.h",
        "dialogs/ChooserPrompt.h",
        "dialogs/IProtocolList.h",
    },
    "DictationShell.h": {
        "shell/CDssContainer.h",
        "shell/CDssPropFileLst.h",
        "shell/CDssXMLExport.h",
        "shell/ConverterPlugins.h",
    },
}
# Private headers that come with the door through those, counted by the compiler.
MAX_REACHABLE = 29
# Private headers that come with a door header most callers include, on its own: the header's blocks beyond
# block 1 stay behind CDssHeader's d-pointer (their callers include DictationBlocks.h).
MAX_REACHABLE_BY = {"DictationHeader.h": 8}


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


def direct_private_includes(source_dir, door_header):
    """The private headers a door header includes by a path relative to itself."""
    found = []
    with open(os.path.join(source_dir, door_header), errors="replace") as f:
        for line in f:
            m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
            if m and "/" in m.group(1) and os.path.isfile(os.path.join(source_dir, "dictfile", m.group(1))):
                found.append(m.group(1))
    return found


def reachable_private(directory, args, source, door, source_dir, workdir):
    """The private headers that the compiler reads for a source including the whole door."""
    probe = os.path.join(workdir, "reach.cpp")
    with open(probe, "w") as f:
        f.write("".join(f'#include "{h}"\n' for h in door))
    command = [a for a in syntax_command(args, source, probe) if a != "-fsyntax-only"]
    r = subprocess.run(command[:-1] + ["-M", probe], cwd=directory, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr
    root = os.path.realpath(os.path.join(source_dir, "dictfile"))
    found = set()
    for token in r.stdout.replace("\\\n", " ").split():
        path = os.path.realpath(os.path.join(directory, token))
        rel = os.path.relpath(path, root)
        if not rel.startswith("..") and "/" in rel and rel.endswith(".h"):
            found.add(rel)
    return sorted(found), ""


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

        # What comes with the door: each door header includes only what its callers need.
        for h in door:
            for inc in direct_private_includes(a.source_dir, h):
                if inc not in EXPOSED.get(os.path.basename(h), set()):
                    failures.append(f"{h}: includes the private header {inc}, which its callers do not need")
        reached = []
        if a.door:
            directory, args, source = commands[a.door[0]]
            reached, err = reachable_private(directory, args, source, door, a.source_dir, workdir)
            if reached is None:
                failures.append(f"{a.door[0]}: the door's dependencies cannot be listed:\n{err}")
                reached = []
            elif len(reached) > MAX_REACHABLE:
                failures.append(
                    f"{len(reached)} private headers come with the door, more than {MAX_REACHABLE}: "
                    + ", ".join(reached)
                )
            for name, most in MAX_REACHABLE_BY.items():
                one, err = reachable_private(directory, args, source, [f"dictfile/{name}"], a.source_dir, workdir)
                if one is None:
                    failures.append(f"{name}: its dependencies cannot be listed:\n{err}")
                elif len(one) > most:
                    failures.append(
                        f"{len(one)} private headers come with {name}, more than {most}: " + ", ".join(one)
                    )

    if failures:
        print("\n".join(failures))
        return 1
    print(
        f"{len(reached)} of {len(private)} private headers come with the door; "
        f"{len(a.door)} targets see only the {len(door)} front-door headers of dictfile; "
        f"{len(a.closed)} see none; {len(a.behind)} look behind the door"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
