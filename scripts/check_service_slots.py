#!/usr/bin/env python3
"""Fails when a library or program keeps a service outside the service root.

Every seam is a slot of platform/ServiceRoot.h. Outside it, no source keeps, at namespace scope or as a
function's static, a std::function, a pointer (plain or atomic) or a function pointer: those are how a
hidden service slips back in. A line that is not a service says so at its end: "// not a service: why".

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
                if "// not a service" in line or line.lstrip().startswith(("//", "*", "return", "using", "typedef")):
                    continue
                for what, rule in RULES:
                    if rule.search(line):
                        failures.append(f"{rel}:{number}: {what}: {line.strip()}")
                        break
    for f in failures:
        print(f)
    if failures:
        print(f"{len(failures)} service(s) outside the service root: make each a slot (platform/ServiceRoot.h)")
        return 1
    print("Every service is a slot of the service root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
