"""The EEPROM backing file: named with -ef=, otherwise anonymous and never left behind."""

import glob
import os
import shutil
import signal
import subprocess
import unittest

from lirra_run import BIN, QUEUE_READY, LirraTestCase, _port_lock

NODE_EEPROM = 524288


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class NamedEepromTest(LirraTestCase):
    def test_new_file_holds_every_node(self):
        path = os.path.join(self.cwd, "ee")
        result = self.interrupt_when_ready([f"-ef={path}", "-s=0", "10"])
        self.assertEndsWithSigint(result)
        self.assertIn("SIM: EEPROM system initialized.\n", result.stdout)
        self.assertEqual(os.path.getsize(path), 10 * NODE_EEPROM + 1)
        with open(path, "rb") as store:
            store.seek(10 * NODE_EEPROM)
            self.assertEqual(store.read(), b"\0")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o744 & ~current_umask())

    def test_existing_file_is_kept(self):
        # A store made for 20 nodes, used by 10: only the byte after the last
        # node's region changes.
        path = os.path.join(self.cwd, "ee")
        marks = [0, NODE_EEPROM - 1, 10 * NODE_EEPROM - 1, 10 * NODE_EEPROM,
                 10 * NODE_EEPROM + 1, 20 * NODE_EEPROM]
        with open(path, "wb") as store:
            for offset in marks:
                store.seek(offset)
                store.write(b"\xa5")
        result = self.interrupt_when_ready([f"-ef={path}", "-s=0", "10"])
        self.assertEndsWithSigint(result)
        self.assertEqual(os.path.getsize(path), 20 * NODE_EEPROM + 1)
        with open(path, "rb") as store:
            for offset in marks:
                store.seek(offset)
                self.assertEqual(store.read(1), b"\0" if offset == 10 * NODE_EEPROM else b"\xa5",
                                 offset)

    def test_file_that_cannot_be_created(self):
        path = os.path.join(self.cwd, "missing", "ee")
        result = self.interrupt_when_ready([f"-ef={path}", "-s=0", "3"])
        self.assertEndsWithSigint(result)
        # The store is set up before the hardware, while node 0 is current.
        self.assertIn("0: ERROR: Unable to create EEPROM backing store file.\n"
                      f"0: ERROR: Unable to create named EEPROM region: {path}.\n"
                      "SIM: EEPROM system initialized.\n", result.stdout)
        self.assertFalse(os.path.exists(path))


class AnonymousEepromTest(LirraTestCase):
    def test_nothing_left_behind(self):
        for sig in [signal.SIGINT, signal.SIGKILL]:
            with self.subTest(signal=sig.name):
                before = set(glob.glob("/tmp/anonymous*"))
                running = self.start_lirra(["-s=0", "10"], dbg="sim")
                running.wait_for_line(QUEUE_READY)
                stores = [target for target in running.open_files()
                          if os.path.dirname(target) == "/tmp"
                          and target.endswith(" (deleted)")]
                # Open for the whole run, but without a name from the start.
                self.assertEqual(len(stores), 1, running.open_files())
                self.assertTrue(stores[0].endswith(" (deleted)"), stores[0])
                running.send(sig)
                result = running.finish()
                self.assertEqual(result.returncode, 0 if sig == signal.SIGINT else -sig)
                self.assertEqual(set(glob.glob("/tmp/anonymous*")) - before, set())

    @unittest.skipIf(shutil.which("strace") is None, "needs strace")
    def test_kill_while_the_store_is_sized(self):
        # strace kills the simulator as it makes its first lseek, the one
        # that sizes the store: the file must have no name by then.
        before = set(glob.glob("/tmp/anonymous*"))
        with _port_lock():
            done = subprocess.run(
                ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=lseek",
                 "-e", "inject=lseek:signal=SIGKILL:when=1", BIN, "-s=0", "10"],
                cwd=self.cwd, env=dict(os.environ, DBG=""), stdin=subprocess.DEVNULL,
                capture_output=True, timeout=30)
        left = set(glob.glob("/tmp/anonymous*")) - before
        for path in left:
            self.addCleanup(os.remove, path)
        self.assertEqual(done.returncode, -signal.SIGKILL, done.stderr)
        self.assertEqual(left, set())


if __name__ == "__main__":
    unittest.main()
