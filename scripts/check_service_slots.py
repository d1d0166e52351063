#!/usr/bin/env python3
"""Fails when a library or program keeps a service outside the service root.

Every seam is a slot of platform/ServiceRoot.h. Outside it, no source keeps, at namespace scope or as a
function's static, a std::function, a pointer (plain or atomic) or a function pointer: those are how a
hidden service slips back in. A line that is not a service says so at its end: "// not a service: why".

Nor does a thread_local carry a result or an error from a callee to its caller: what a call found comes
back with its answer. A thread_local whose name speaks of an error, a result, an outcome, a status, a
state, a group or the last of something is such a side channel, unless THREAD_LOCALS lists it with the
reason it is none (a cache, say).

    check_service_slots.py <repository> <folder>...
"""
import re
import sys
from pathlib import Path

LEAD = r"^(?:(?:static|inline|thread_local|extern)\s+)*"
RULES = [
    ("std::function at namespace scope", re.compile(LEAD + r"(?:const\s+)?std::function<")),
    ("static std::function in a function", re.compile(r"^\s+static\s+(?:thread_local\s+)?std::function<")),
    ("pointer at namespace scope",
     re.compile(LEAD + r"(?!const\b)(?:std::atomic<)?[A-Za-z_][\w:]*(?:<[^;=()]*>)?\s*\*\s*>?\s*\w+\s*(?:=[^=]|;|\{)")),
    ("function pointer at namespace scope", re.compile(LEAD + r"(?:std::atomic<)?[A-Za-z_][\w:<>\s]*\(\s*\*\s*\w*\s*\)\s*\(")),
    ("hook or function alias at namespace scope",
     re.compile(LEAD + r"[A-Za-z_][\w:]*(?:Fn|Function|Hook|Probe|Callback|Handler|Runner)\s+\w+\s*(?:=[^=]|;|\{)")),
]
ROOT = {"platform/ServiceRoot.h", "platform/ServiceRoot.cpp"}

THREAD_LOCAL = re.compile(r"\bthread_local\b(?P<decl>[^;]*)")
SIDE_CHANNEL = {"error", "errors", "err", "errno", "result", "results", "outcome", "outcomes", "status", "state",
                "states", "group", "groups", "last"}
# (file, name): why it carries no result.
THREAD_LOCALS = {
    ("dictfile/container/DssHeaderText.cpp", "s_last"): "the second whose date and time texts are kept: a cache",
    ("history/CCollaborationClient.cpp", "t_state"): "a thread's comment and suspension set on a client: input",
}


def thread_local_name(line):
    """The name a thread_local line declares, or None."""
    m = THREAD_LOCAL.search(line)
    if not m:
        return None
    decl = m.group("decl")
    while re.search(r"<[^<>]*>", decl):
        decl = re.sub(r"<[^<>]*>", "", decl)
    name = re.match(r"[^=({\[]*?(\w+)\s*(?:[=({\[]|$)", decl.strip())
    return name.group(1) if name else None


def side_channel(rel, line):
    name = thread_local_name(line)
    if not name or (rel, name) in THREAD_LOCALS:
        return None
    words = {w.lower() for w in re.findall(r"[A-Z]?[a-z]+|[A-Z]+(?![a-z])", name)}
    if words & SIDE_CHANNEL:
        return f"thread_local that carries results or errors ({name}): return them with the answer"
    return None


def main():
    repo = Path(sys.argv[1])
    failures = []
    for folder in sys.argv[2:]:
        base = repo / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".hpp", ".c", ".cpp") or "tests" in path.relative_to(base).parts:
                continue
            rel = path.relative_to(repo).as_posix()
            if rel in ROOT:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if line.lstrip().startswith(("//", "*")):
                    continue
                channel = side_channel(rel, line)
                if channel:
                    failures.append(f"{rel}:{number}: {channel}: {line.strip()}")
                    continue
                if "// not a service" in line or line.lstrip().startswith(("return", "using", "typedef")):
                    continue
                for what, rule in RULES:
                    if rule.search(line):
                        failures.append(f"{rel}:{number}: {what}: {line.strip()}")
                        break
    for f in failures:
        print(f)
    if failures:
        print(f"{len(failures)} service(s) or side channel(s) outside the service root: make each a slot "
              "(platform/ServiceRoot.h) or an answer")
        return 1
    print("Every service is a slot of the service root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
