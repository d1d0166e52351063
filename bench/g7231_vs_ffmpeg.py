#!/usr/bin/env python3
"""The decoder of frame types 2 and 3 (bench/tools/g7231_decode) against ffmpeg's G.723.1 decoder on the
same hours of 6.3 kbit/s audio, each side its own process, sides alternated over the rounds. Measures the
CPU time (user + system) of each process, checks that both outputs are byte-identical, and prints
min/median/max per side, the ratio of the medians (ours / ffmpeg's), the ratios per round and the load.
Outputs that differ in any round fail the bench (exit status 1, "FAILED" on stderr): a faster decoder counts
only with ffmpeg's output.

The input is made at bench time: ffmpeg's own encoder turns two minutes of a synthetic, speech-like signal
(voiced syllables with a gliding pitch, noise, pauses) into frames, the pauses become what a dictation
holds there (a silence description, then untransmitted frames), and the piece is repeated to the length
asked for. ffmpeg is in scripts/packages/test.txt; without it (or its G.723.1 coder) the bench fails.
Usage: g7231_vs_ffmpeg.py [--build BUILD] [--rounds N] [--hours H] [--work DIR]"""
import argparse, hashlib, math, os, shutil, statistics, subprocess, sys, tempfile

PIECE_SECONDS = 120
FRAME_SECONDS = 0.03
FRAME_SIZES = (24, 20, 4, 1)

# Syllables at 3.7 Hz on a pitch gliding around 118 Hz, some noise, and pauses (a third of the time).
PHASE = "(2*PI*118*t+40*(1-cos(2*PI*0.7*t))/0.7+15*(1-cos(2*PI*2.3*t))/2.3)"
SIGNAL = ("(sin(PH)+0.6*sin(2*PH)+0.4*sin(3*PH)+0.25*sin(5*PH)+0.3*(random(0)-0.5))"
          "*0.25*sqrt(max(0,sin(2*PI*3.7*t)))*gt(sin(2*PI*0.11*t),-0.5)+0.002*(random(1)-0.5)").replace("PH", PHASE)


def paused(n):
    """Whether frame n of the piece lies in a pause of SIGNAL."""
    return math.sin(2 * math.pi * 0.11 * (n + 0.5) * FRAME_SECONDS) <= -0.5


def load():
    return open("/proc/loadavg").read().split()[0]


def ffmpeg_usable():
    if not shutil.which("ffmpeg"):
        return False
    probe = subprocess.run(["ffmpeg", "-hide_banner", "-h", "encoder=g723_1"], capture_output=True, text=True)
    return probe.returncode == 0 and "g723_1" in probe.stdout


def make_input(work, hours):
    piece = os.path.join(work, "piece.bit")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                    f"aevalsrc=exprs='{SIGNAL}':s=8000:d={PIECE_SECONDS}", "-c:a", "g723_1", "-b:a", "6300",
                    "-f", "g723_1", "-y", piece], check=True)
    data = open(piece, "rb").read()
    frames = []
    pos = 0
    while pos < len(data):
        size = FRAME_SIZES[data[pos] & 3]
        frames.append(data[pos:pos + size])
        pos += size
    # A pause opens with a silence description (the LSP of the last speech frame, a gain index that
    # varies from pause to pause), and untransmitted frames follow it.
    out = bytearray()
    pauses = 0
    for n, f in enumerate(frames):
        if not paused(n) or n == 0:
            out += f
        elif not paused(n - 1):
            gain = 6 + pauses % 20
            pauses += 1
            out += bytes([(f[0] & 0xfc) | 2, f[1], f[2], (f[3] & 0x03) | (gain << 2)])
        else:
            out.append(3)
    path = os.path.join(work, "input.bit")
    with open(path, "wb") as w:
        for _ in range(max(1, round(hours * 3600 / PIECE_SECONDS))):
            w.write(out)
    return path, len(frames)


def run(argv, output):
    """CPU seconds (user + system) of one process, and the SHA-256 of what it wrote."""
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode})")
    h = hashlib.sha256()
    with open(output, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    os.remove(output)
    return ru.ru_utime + ru.ru_stime, h.hexdigest()


def fmt(values):
    return f"{statistics.median(values):.3f} [{min(values):.3f}..{max(values):.3f}]"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "default"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--hours", type=float, default=2)
    ap.add_argument("--work", help="folder for the input and the outputs (default: a temporary one)")
    args = ap.parse_args()

    ours = os.path.join(args.build, "bin", "g7231_decode")
    if not ffmpeg_usable():
        sys.exit("FAILED: ffmpeg with its G.723.1 coder is missing (bash scripts/install-deps.sh test)")
    if not os.access(ours, os.X_OK):
        sys.exit(f"missing {ours}: build the target g7231_decode first")
    if sys.byteorder != "little":
        sys.exit("the outputs are compared as s16le: a little-endian machine is needed")

    work = tempfile.mkdtemp(prefix="g7231-", dir=args.work)
    try:
        path, piece_frames = make_input(work, args.hours)
        print(f"input: {args.hours:g} h of 6.3 kbit/s ({os.path.getsize(path)} bytes; a {PIECE_SECONDS} s piece of "
              f"{piece_frames} frames, pauses as silence descriptions and untransmitted frames)")
        sides = {
            "ours": [ours, path, os.path.join(work, "ours.raw")],
            "ffmpeg": ["ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-loglevel", "error", "-f", "g723_1", "-i", path,
                       "-f", "s16le", "-y", os.path.join(work, "ffmpeg.raw")],
        }
        cpu = {name: [] for name in sides}
        differ = []  # the rounds whose outputs differ
        loads = [load()]
        for r in range(args.rounds):
            order = list(sides) if r % 2 == 0 else list(reversed(sides))
            digests = {}
            for name in order:
                seconds, digests[name] = run(sides[name], sides[name][-1])
                cpu[name].append(seconds)
            if digests["ours"] != digests["ffmpeg"]:
                differ.append(r + 1)
            loads.append(load())
        ratios = [a / b for a, b in zip(cpu["ours"], cpu["ffmpeg"])]
        for name in sides:
            print(f"CPU {name:7s} s: {fmt(cpu[name])}")
        print(f"ours / ffmpeg's (medians): {statistics.median(cpu['ours']) / statistics.median(cpu['ffmpeg']):.2f}; "
              f"per round {fmt(ratios)}")
        print(f"load (1 min) over the rounds: {' '.join(loads)}")
        if differ:
            print(f"FAILED: our output differs from ffmpeg's in round(s) {' '.join(map(str, differ))}",
                  file=sys.stderr)
            sys.exit(1)
        print(f"output identical to ffmpeg's in all {args.rounds} rounds")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
