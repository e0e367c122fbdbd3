"""Which radio model -r= and -rf= select, and the lossy model's file."""

import os
import unittest

from lirra_run import THREAD_LINES, LirraTestCase

RFM_READY = "SIM: RFM model initialized at 40 kbit/sec.\n"
ADC_READY = "SIM: ADC model initialized.\n"


class RadioModelSelectionTest(LirraTestCase):
    def test_model_and_file(self):
        lossy = "Initializing lossy model from {}.\n"
        # (arguments, files in the working directory, the lines between the
        # radio model's start-up line and the ADC model's)
        cases = [
            (["-r=simple", "-rf=links.nss"], ["links.nss"], [lossy.format("links.nss")]),
            (["-rf=links.nss", "-r=simple"], ["links.nss"], []),
            (["-rf=links.nss"], ["links.nss", "lossy.nss"], [lossy.format("links.nss")]),
            (["-r=lossy"], ["lossy.nss"], [lossy.format("lossy.nss")]),
            # The model is set up before the hardware, while node 0 is current.
            (["-r=lossy"], [], [lossy.format("lossy.nss"),
                                "0: Cannot open lossy.nss - assuming single radio cell\n"]),
            ([], ["lossy.nss"], []),
        ]
        for args, files, expected in cases:
            with self.subTest(args=args, files=files):
                for name in os.listdir(self.cwd):
                    os.remove(os.path.join(self.cwd, name))
                for name in files:
                    with open(os.path.join(self.cwd, name), "w") as links:
                        links.write("0:1 0.0\n1:0 0.0\n")
                result = self.interrupt_when_ready([*args, "-s=0", "2"])
                self.assertEndsWithSigint(result)
                lines = [line for line in result.stdout.splitlines(keepends=True)
                         if line not in THREAD_LINES]
                self.assertEqual(lines[lines.index(RFM_READY) + 1:lines.index(ADC_READY)],
                                 expected)

    def test_unreadable_file_counts_as_missing(self):
        # A directory and a FIFO that nobody writes to open, but cannot be
        # read as a file of links: the message of a missing file and the
        # single cell, without waiting on the FIFO.
        fifo = os.path.join(self.cwd, "links.fifo")
        os.mkfifo(fifo)
        for path in [self.cwd, fifo]:
            with self.subTest(path=path):
                result = self.interrupt_when_ready([f"-rf={path}", "-s=0", "2"])
                self.assertEndsWithSigint(result)
                # The front end's threads print their lines at any point.
                lines = "".join(line for line in result.stdout.splitlines(keepends=True)
                                if line not in THREAD_LINES)
                self.assertIn(f"Initializing lossy model from {path}.\n"
                              f"0: Cannot open {path} - assuming single radio cell\n", lines)


if __name__ == "__main__":
    unittest.main()
