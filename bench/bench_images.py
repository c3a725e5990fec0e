# The image methods on 12 MP and 24 MP photographs, on one core, against
# Pillow in Python 3 doing the same work: full decode, Lanczos resize of the
# same centre crop, JPEG save at quality 50 with optimised coding. And the
# opt-in shrink-on-load thumbnails (ImageThumbnailDCTScale=1) against
# Pillow's thumbnail() (draft mode). Each measurement runs in a process of
# its own, so that its peak memory (ru_maxrss) is its own; the times are the
# best of a few rounds after a warm-up. The photographs are made here by
# Pillow: smooth colour fields with noise, saved as JPEG quality 90.
import json
import os
import subprocess
import sys
import tempfile

if os.environ.get("CLIB_BENCH_PINNED") != "1":
    os.environ["CLIB_BENCH_PINNED"] = "1"
    try:
        os.execvp("taskset", ["taskset", "-c", "0", sys.executable] + sys.argv)
    except OSError:
        pass  # no taskset: unpinned

ROUNDS = 3
SIZES = [("12 MP", 4000, 3000), ("24 MP", 6000, 4000)]


def pillow_python():
    for candidate in [os.environ.get("PYTHON3"), "python3", "/usr/bin/python3"]:
        if candidate and subprocess.call([candidate, "-c", "import PIL.Image"],
                                         stderr=open(os.devnull, "w")) == 0:
            return candidate
    sys.exit("bench_images: no Python 3 with Pillow (tools/setup_test_deps.sh installs it)")


MAKE = r"""
import sys
from PIL import Image
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
small = (w // 16, h // 16)
r = Image.linear_gradient("L").resize(small).resize((w, h), Image.BILINEAR)
g = Image.radial_gradient("L").resize(small).resize((w, h), Image.BILINEAR)
b = Image.linear_gradient("L").rotate(90).resize(small).resize((w, h), Image.BILINEAR)
noise = Image.effect_noise((w, h), 24)
bands = [Image.blend(x, noise, 0.25) for x in (r, g, b)]
Image.merge("RGB", bands).save(path, "JPEG", quality=90)
"""

OURS = r"""
import os, resource, sys, time
import clib
data = open(sys.argv[1], "rb").read()
op, w, h = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
fn = clib.CreateScaledImage if op == "scale" else clib.MakeThumbnailResFork
out = fn(data, w, h, 0)
assert out
best = None
for _ in range(int(sys.argv[5])):
    t = time.time()
    fn(data, w, h, 0)
    t = time.time() - t
    best = t if best is None else min(best, t)
print("%f %d" % (best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
"""

PEER = r"""
import io, resource, sys, time
from PIL import Image
path, op, w, h, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

def work():
    im = Image.open(path)
    if op == "draft":
        im.thumbnail((w, h), Image.LANCZOS)
    else:
        im.load()
        sw, sh = im.size
        # The module's centred crop of the target's proportions.
        if h / w > sh / sw:
            cw, ch = int(sh / (h / w)), sh
        else:
            cw, ch = sw, int(sw * (h / w))
        left, top = (sw - cw) // 2, (sh - ch) // 2
        im = im.resize((w, h), Image.LANCZOS, box=(left, top, left + cw, top + ch))
    out = io.BytesIO()
    im.save(out, "JPEG", quality=50, optimize=True)
    return out.getvalue()

work()
best = None
for _ in range(rounds):
    t = time.perf_counter()
    work()
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
print("%f %d" % (best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
"""


def run(cmd, env=None):
    out = subprocess.check_output(cmd, env=env).split()
    return float(out[0]), int(out[1]) // 1024  # seconds, MB


def main():
    python3 = pillow_python()
    tmp = tempfile.mkdtemp()
    try:
        for label, w, h in SIZES:
            path = os.path.join(tmp, "photo-%dx%d.jpg" % (w, h))
            subprocess.check_call([python3, "-c", MAKE, str(w), str(h), path])
            cases = [("CreateScaledImage 800x600", "scale", 800, 600, "scale", {}),
                     ("MakeThumbnailResFork 320x320", "thumb", 320, 320, "thumb", {}),
                     ("thumbnail 320x320 shrink-on-load vs draft", "thumb", 320, 320, "draft",
                      {"ImageThumbnailDCTScale": "1"})]
            for title, op, tw, th, peer_op, extra in cases:
                env = dict(os.environ)
                env.update(extra)
                ours, ours_mb = run([sys.executable, "-c", OURS, path, op, str(tw), str(th),
                                     str(ROUNDS)], env)
                peer, peer_mb = run([python3, "-c", PEER, path, peer_op, str(tw), str(th),
                                     str(ROUNDS)])
                verdict = ""
                if not extra:
                    verdict = "  (target peer/clib >= 2: %s)" % ("met" if peer / ours >= 2 else "MISSED")
                print "%s %-44s clib %7.1f ms %5d MB  Pillow %7.1f ms %5d MB  speed-up %.2f%s" % (
                    label, title, ours * 1e3, ours_mb, peer * 1e3, peer_mb, peer / ours, verdict)
    finally:
        for name in os.listdir(tmp):
            os.remove(os.path.join(tmp, name))
        os.rmdir(tmp)


main()
