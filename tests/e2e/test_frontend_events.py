"""Events reach every event client, in the same order, each acknowledged."""

import signal
import unittest

import frontend
from frontend import events_until, lirra_client
from lirra_run import LirraTestCase

LAST = "LEDS: Green off.\n"  # the last line of a boot with DBG=boot,led


class EventTest(LirraTestCase):
    def test_two_clients_see_the_same_events_and_a_leaver_disturbs_nothing(self):
        running = self.start_lirra(["-gui", "-s=0", "3"], dbg="boot,led")
        first = frontend.client(commands=False)
        self.addCleanup(first.close)
        self.assertEqual(first.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        second = frontend.client()
        self.addCleanup(second.close)
        frontend.settle()

        for node in range(3):
            second.turn_on(node)
        seen = events_until(first, 2, LAST)
        self.assertEqual(events_until(second, 2, LAST), seen)
        self.assertEqual([str(e) for e in seen[:4]],
                         ["0:0:0.00000000 0 debug LEDS: initialized.",
                          "0:0:0.00000000 0 debug LEDS: Red off.",
                          "0:0:0.00000000 0 debug LEDS: Yellow off.",
                          "0:0:0.00000000 0 debug LEDS: Green off."])
        self.assertEqual([e.mote for e in seen], [0] * 4 + [1] * 4 + [2] * 4)

        # A client that leaves is dropped; the others go on in order.
        leaver = frontend.client(commands=False)
        frontend.settle()
        leaver.close()
        second.turn_off(1)
        second.turn_on(1)
        second.turn_off(2)
        second.turn_on(2)
        again = events_until(first, 2, LAST)
        self.assertEqual(events_until(second, 2, LAST), again)
        self.assertEqual([e.mote for e in again], [1] * 4 + [2] * 4)

        # Each line is printed once its event has been acknowledged.
        frontend.wait_for_output(running, "^2: LEDS: Green off.$", count=2)
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(frontend.TSAN_REPORT, result.stderr)
        # Every debug line outside DBG_SIM went to the front end, none other.
        printed = [line.split(": ", 1)[1] for line in result.stdout.splitlines(keepends=True)
                   if ": BOOT: " in line or ": LEDS: " in line]
        self.assertEqual([e.fields["debugMessage"] for e in seen + again], printed)


if __name__ == "__main__":
    unittest.main()
