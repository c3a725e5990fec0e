# CheckSum, Decrypt and DecryptInPlace against a plain Python rendering of the
# protocol's keystream and checksum.
import random
import struct
import unittest

from clibhost import clib, assert_no_pending_error, buffer_of, byte_values, bytes_of

INCREMENT = 0x4B9E27D1


def reference_cipher(data, state):
    out = bytearray(data)
    for start in range(0, len(out), 4):
        key = bytearray(struct.pack(">I", state))
        for j in range(start, min(start + 4, len(out))):
            out[j] ^= key[j - start]
        state = (state * 33 + INCREMENT) & 0xFFFFFFFF
    return bytes(out), state


def reference_checksum(data):
    padded = data + b"\0" * (-len(data) % 4)
    total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
    return (total + (total >> 16)) & 0xFFFF


class CheckSumTest(unittest.TestCase):
    def test_examples(self):
        cases = [
            (b"", 0),
            (b"\x01\x02\x03\x04\x05\x06\x07\x08", 0x1014),
            (b"\x01\x02\x03", 0x0402),
            (b"abc", 0xC462),
            (b"\x00\x00\xff\xff\x00\x00\x00\x00\x00\x01\x00\x00", 0x0000),  # 0x0001FFFF, carry dropped
            (b"\x00\x01\x00\x00", 0x0001),
        ]
        for data, want in cases:
            self.assertEqual(clib.CheckSum(data), want, repr(data))

    def test_agrees_with_reference(self):
        rng = random.Random(4)
        for n in range(0, 300):
            data = bytes_of(rng.randint(0, 255) for _ in range(n))
            self.assertEqual(clib.CheckSum(data), reference_checksum(data), n)
        big = bytes_of(rng.randint(0, 255) for _ in range(100003))
        self.assertEqual(clib.CheckSum(big), reference_checksum(big))
        self.assertEqual(clib.CheckSum(buffer_of(big, 5, 77)), reference_checksum(big[5:82]))

    def test_wrong_arguments(self):
        for args in [(), (5,), (None,), (b"a", b"b")]:
            self.assertEqual(clib.CheckSum(*args), 0, args)
            assert_no_pending_error(self)


class DecryptTest(unittest.TestCase):
    def test_agrees_with_reference_and_leaves_input_alone(self):
        rng = random.Random(5)
        for n in list(range(0, 70)) + [1535, 1536, 2047, 2048, 2049, 5000, 70001]:
            data = bytes_of(rng.randint(0, 255) for _ in range(n))
            keep = data[:]
            state = rng.randint(0, 2**32 - 1)
            want = reference_cipher(data, state)
            self.assertEqual(clib.Decrypt(data, state), want, n)
            self.assertEqual(clib.DecryptInPlace(data, state), want, n)
            self.assertEqual(data, keep)

    def test_one_byte_packets_leave_shared_strings_alone(self):
        # The interpreter shares its one-character strings; deciphering one
        # must not change "A" for everybody else.
        for _ in range(3):
            self.assertEqual(clib.Decrypt(b"A", 0x01000000), (b"@", 0x01000000 * 33 + INCREMENT))
            self.assertEqual(clib.DecryptInPlace(b"A", 0x01000000)[0], b"@")
        self.assertEqual(byte_values(b"A"), [65])
        self.assertEqual(b"A" + b"", bytes_of([65]))

    def test_stream_and_involution(self):
        data = b"0123456789ab"
        whole = clib.Decrypt(data, 99)
        first = clib.Decrypt(data[:8], 99)
        second = clib.Decrypt(data[8:], first[1])
        self.assertEqual((first[0] + second[0], second[1]), whole)
        self.assertEqual(clib.Decrypt(whole[0], 99), (data, whole[1]))
        self.assertEqual(clib.Decrypt(b"\x01\x02\x03\x04\x05", 0)[1],
                         (INCREMENT * 33 + INCREMENT) & 0xFFFFFFFF)
        self.assertEqual(clib.Decrypt(b"", 1234), (b"", 1234))

    def test_fallbacks(self):
        for args in [(), (b"abc",), (5, 1), (b"abc", "x"), (b"abc", 1.5), (None, 1)]:
            self.assertEqual(clib.Decrypt(*args), (b"", 0), args)
            self.assertEqual(clib.DecryptInPlace(*args), (None, 0), args)
            assert_no_pending_error(self)


if __name__ == "__main__":
    unittest.main()
