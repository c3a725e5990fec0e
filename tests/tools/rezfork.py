"""A straightforward Python 3 reader of resource forks, written from the
format's description alone: the tests' independent oracle, and the peer of
the fork benchmark.

    fork = read_fork(data)   # {(type, id): (name or None, bytes)}, charset
"""
import struct


class ForkError(ValueError):
    pass


def read_fork(data):
    if len(data) < 16:
        raise ForkError("short header")
    data_off, map_off, data_len, map_len = struct.unpack(">iiii", data[:16])
    for v in (data_off, map_off, data_len, map_len):
        if v < 0 or v > len(data):
            raise ForkError("header field out of range")
    if map_off + 30 > len(data):
        raise ForkError("short map")
    type_list_off, name_list_off, types_minus_one = struct.unpack(">HHh", data[map_off + 24:map_off + 30])
    ntypes = types_minus_one + 1
    if ntypes < 0 or type_list_off > name_list_off:
        raise ForkError("bad map header")
    lists = map_off + type_list_off + 2
    names = map_off + name_list_off
    if names > len(data):
        raise ForkError("name list out of range")
    resources = {}
    for t in range(ntypes):
        rtype, n_minus_one, off = struct.unpack(">4shH", data[lists + 8 * t:lists + 8 * t + 8])
        first = map_off + type_list_off + off
        for r in range(n_minus_one + 1):
            ref = first + 12 * r
            rid, name_off, attrs = struct.unpack(">hhI", data[ref:ref + 8])
            block = data_off + (attrs & 0xFFFFFF)
            (length,) = struct.unpack(">I", data[block:block + 4])
            if block + 4 + length > len(data):
                raise ForkError("block out of range")
            name = None
            if name_off >= 0:
                n = data[names + name_off]
                name = data[names + name_off + 1:names + name_off + 1 + n]
            key = (rtype.decode("latin-1"), rid)
            if key not in resources:  # the first of equal keys wins
                resources[key] = (name, data[block + 4:block + 4 + length])
    charset = None
    if ("ZQcs", 0) in resources:
        (charset,) = struct.unpack(">H", resources[("ZQcs", 0)][1][:2])
    return resources, charset


def string_list(blob):
    """The strings of a 'STR#' resource."""
    (count,) = struct.unpack(">H", blob[:2])
    out, at = [], 2
    for _ in range(count):
        n = blob[at]
        out.append(blob[at + 1:at + 1 + n])
        at += 1 + n
    return out
