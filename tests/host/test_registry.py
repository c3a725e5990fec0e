# SetSelfID, GetWebClient and RemoveWebClient: the registry of web clients,
# used from several host threads at once.
import os
import re
import sys
import threading
import unittest

from clibhost import clib, assert_no_pending_error, text_type

LOG = []


def user_count():
    return clib.GetMetrics(0.0)[3]


class Client(object):
    def __init__(self, n):
        self.n = n


class A_BeforeInitializeTest(unittest.TestCase):
    def test_everything_answers_none(self):
        self.assertIsNone(clib.SetSelfID(Client(0)))
        self.assertIsNone(clib.GetWebClient("1-2"))
        self.assertIsNone(clib.RemoveWebClient("1-2"))


class B_RegistryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        clib.SetDebugLog(LOG.append)
        path = os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so")
        assert clib.Initialize(path) in (1, 2)

    def setUp(self):
        del LOG[:]

    def test_add_find_remove(self):
        before = user_count()
        client = Client(1)
        refs = sys.getrefcount(client)
        cid = clib.SetSelfID(client)
        self.assertTrue(re.match(r"^[0-9a-f]{1,8}-[0-9a-f]{1,8}$", cid), cid)
        self.assertEqual(sys.getrefcount(client), refs + 1)   # the registry's own
        self.assertIs(clib.GetWebClient(cid), client)
        self.assertEqual(user_count(), before + 1)
        self.assertIsNone(clib.RemoveWebClient(cid))
        self.assertEqual(sys.getrefcount(client), refs)
        self.assertIsNone(clib.GetWebClient(cid))
        self.assertIsNone(clib.RemoveWebClient(cid))           # unknown now: no change
        self.assertEqual(user_count(), before)
        self.assertEqual(LOG, [])

    def test_ids_match_by_value(self):
        client = Client(2)
        cid = clib.SetSelfID(client)
        random_part, tick_part = cid.split("-")
        for variant in ["0" + random_part + "-" + tick_part,
                        random_part + "-000" + tick_part,
                        random_part.upper() + "-" + tick_part.upper()]:
            self.assertIs(clib.GetWebClient(variant), client, variant)
        clib.RemoveWebClient("00" + cid)
        self.assertIsNone(clib.GetWebClient(cid))

    def test_ids_are_unpredictable(self):
        ids = [clib.SetSelfID(Client(i)) for i in range(200)]
        self.assertEqual(len(set(ids)), 200)
        # Neither half counts up like a clock or a generator step would.
        ticks = [int(i.split("-")[1], 16) for i in ids]
        self.assertGreater(len(set(ticks)), 190)
        for i in ids:
            clib.RemoveWebClient(i)

    def test_malformed_ids_are_logged_and_refused(self):
        client = Client(3)
        cid = clib.SetSelfID(client)
        for bad in ["", "abc", "12", "1-", "-1", "g-1", "1-2-3", "x" * 600]:
            self.assertIsNone(clib.GetWebClient(bad), bad)
            self.assertIsNone(clib.RemoveWebClient(bad), bad)
        self.assertEqual(LOG[0], "PyHashTableGet: invalid id ''")
        self.assertEqual(LOG[2], "PyHashTableGet: invalid id 'abc'")
        self.assertEqual(len(LOG), 16)
        self.assertEqual(len(LOG[-1]), 255)                     # cut to 255 bytes
        self.assertIs(clib.GetWebClient(cid), client)
        clib.RemoveWebClient(cid)

    def test_wrong_arguments(self):
        for args in [(), (1, 2)]:
            self.assertIsNone(clib.SetSelfID(*args))
        client = Client(6)
        cid = clib.SetSelfID(client)
        for form in (text_type(cid), cid.encode("ascii")):  # unicode and str; str and bytes
            self.assertIs(clib.GetWebClient(form), client)
        for args in [(), (5,), (None,), ("a", "b"), (cid + "\0",), (u"\u20ac",)]:
            self.assertIsNone(clib.GetWebClient(*args))
            self.assertIsNone(clib.RemoveWebClient(*args))
        assert_no_pending_error(self)
        self.assertIs(clib.GetWebClient(cid), client)
        clib.RemoveWebClient(cid)

    def test_initialize_again_keeps_entries(self):
        client = Client(4)
        cid = clib.SetSelfID(client)
        path = os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so")
        self.assertEqual(clib.Initialize(path), 2)
        self.assertIs(clib.GetWebClient(cid), client)
        clib.RemoveWebClient(cid)

    def test_growth_past_the_first_table(self):
        before = user_count()
        clients = [Client(i) for i in range(25000)]
        ids = [clib.SetSelfID(c) for c in clients]
        for i in range(0, 25000, 3):          # removals while records migrate
            clib.RemoveWebClient(ids[i])
        for i, (cid, c) in enumerate(zip(ids, clients)):
            want = None if i % 3 == 0 else c
            self.assertIs(clib.GetWebClient(cid), want, i)
        for i in range(25000):
            if i % 3:
                clib.RemoveWebClient(ids[i])
        self.assertEqual(user_count(), before)

    def test_threads_lose_nothing(self):
        before = user_count()
        errors = []

        def worker(seed):
            try:
                mine = []
                for round_ in range(300):
                    c = Client((seed, round_))
                    cid = clib.SetSelfID(c)
                    mine.append((cid, c))
                    if clib.GetWebClient(cid) is not c:
                        errors.append("lost %s" % cid)
                    if round_ % 2:
                        old_id, _ = mine.pop(0)
                        clib.RemoveWebClient(old_id)
                        if clib.GetWebClient(old_id) is not None:
                            errors.append("kept %s" % old_id)
                for cid, c in mine:
                    if clib.GetWebClient(cid) is not c:
                        errors.append("lost %s" % cid)
                results[seed] = mine
            except Exception as e:
                errors.append(repr(e))

        results = {}
        threads = [threading.Thread(target=worker, args=(s,)) for s in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        kept = sum(len(v) for v in results.values())
        self.assertEqual(kept, 8 * 150)
        self.assertEqual(user_count(), before + kept)
        for mine in results.values():
            for cid, _ in mine:
                clib.RemoveWebClient(cid)
        self.assertEqual(user_count(), before)

    def test_client_finaliser_may_call_back_into_the_registry(self):
        other = Client(5)
        other_id = clib.SetSelfID(other)

        class Noisy(object):
            def __del__(self):
                # Runs when the registry drops its reference: the registry's
                # lock must not be held any more.
                Noisy.seen = clib.GetWebClient(other_id)

        cid = clib.SetSelfID(Noisy())
        clib.RemoveWebClient(cid)
        self.assertIs(Noisy.seen, other)
        clib.RemoveWebClient(other_id)


if __name__ == "__main__":
    unittest.main()
