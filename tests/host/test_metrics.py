# Metrics, UpdateMetrics and GetMetrics: the request totals the host keeps.
import unittest

from clibhost import clib, assert_no_pending_error


class MetricsTest(unittest.TestCase):
    def setUp(self):
        clib.Metrics(0)

    def test_off_until_switched_on(self):
        self.assertEqual(clib.GetMetrics(5.0), (0, 0.0, 0.0, 0))
        clib.UpdateMetrics(1.0)  # ignored while off
        self.assertEqual(clib.GetMetrics(), (0, 0.0, 0.0, 0))

    def test_interval_sequence(self):
        self.assertEqual(clib.Metrics(1, 4.0), 1)
        for _ in range(3):
            self.assertIsNone(clib.UpdateMetrics(0.5))
        self.assertEqual(clib.GetMetrics(10.0), (3, 1.5, 6.0, 0))
        self.assertEqual(clib.GetMetrics(12.0), (0, 0.0, 2.0, 0))

    def test_start_time_defaults_to_zero(self):
        clib.Metrics(1)
        self.assertEqual(clib.GetMetrics(7.25), (0, 0.0, 7.25, 0))

    def test_other_states_change_nothing(self):
        self.assertEqual(clib.Metrics(2), 0)
        clib.Metrics(1, 1.0)
        clib.UpdateMetrics(0.25)
        self.assertEqual(clib.Metrics(2), 1)
        self.assertEqual(clib.Metrics(-1), 1)
        self.assertEqual(clib.Metrics("x"), 1)   # a failed parse answers the state
        self.assertEqual(clib.Metrics(), 1)
        assert_no_pending_error(self)
        self.assertEqual(clib.GetMetrics(2.0), (1, 0.25, 1.0, 0))

    def test_switching_off_clears_and_freezes(self):
        clib.Metrics(1, 1.0)
        clib.UpdateMetrics(0.5)
        self.assertEqual(clib.Metrics(0), 0)
        self.assertEqual(clib.GetMetrics(9.0), (0, 0.0, 0.0, 0))

    def test_bad_arguments_while_on(self):
        clib.Metrics(1, 4.0)
        self.assertIsNone(clib.UpdateMetrics("x"))
        self.assertIsNone(clib.UpdateMetrics())
        self.assertIsNone(clib.GetMetrics())     # the interval keeps running
        self.assertIsNone(clib.GetMetrics("now"))
        assert_no_pending_error(self)
        clib.UpdateMetrics(2)                    # integers are floats too
        self.assertEqual(clib.GetMetrics(6.0), (1, 2.0, 2.0, 0))

    def test_float_arithmetic_is_32_bit(self):
        clib.Metrics(1, 0.0)
        clib.UpdateMetrics(0.1)
        count, total, interval, users = clib.GetMetrics(0.3)
        self.assertEqual(total, 0.10000000149011612)    # 0.1 as a 32-bit float
        self.assertEqual(interval, 0.30000001192092896)


if __name__ == "__main__":
    unittest.main()
