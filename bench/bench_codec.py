# CheckSum of a 64-byte string from Python 2.7 against zlib.adler32 of the
# same string (a checksum of the standard library doing the same job).
import random
import zlib

import clib
from pybench import compare

N = 300000
rng = random.Random(2)
data = "".join(chr(rng.randint(0, 255)) for _ in range(64))


def ours():
    f = clib.CheckSum
    d = data
    for _ in xrange(N):
        f(d)


def peer():
    f = zlib.adler32
    d = data
    for _ in xrange(N):
        f(d)


compare("CheckSum(64 B) vs zlib.adler32", ours, peer, N, target=1.2)
