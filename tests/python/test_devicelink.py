"""The Python module over libdevicelink against reader-emulator: a network reader, a serial
reader on a pseudo-terminal, and (when DEVICELINK_TEST_CCID names it) the card in pcscd's
virtual reader. Run by ctest with the built library on LD_LIBRARY_PATH."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import devicelink

EMULATOR = os.environ["READER_EMULATOR"]
READ_BINARY_4 = bytes.fromhex("00B0000004")
# An extended UPDATE BINARY: 00 D6 00 00, Lc 00 01 00, 256 data bytes (263 bytes).
EXTENDED_UPDATE = bytes.fromhex("00D60000000100") + bytes(range(256))


class Emulator:
    """reader-emulator as a child process; its ready line is the address or the slave path."""

    def __init__(self, *args):
        self.process = subprocess.Popen([EMULATOR, *args], stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip()
        if not self.ready:
            self.process.kill()
            raise RuntimeError(f"reader-emulator {' '.join(args)} printed no ready line")

    def close(self):
        self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()


class NetworkReader(unittest.TestCase):
    def setUp(self):
        self.emulator = Emulator("--tcp", "envelope", "--listen", "127.0.0.1:0")
        self.addCleanup(self.emulator.close)
        self.port = int(self.emulator.ready.rsplit(":", 1)[1])

    def test_transmit_gives_the_data_and_the_status_word(self):
        with devicelink.open("IP127.0.0.1", self.port) as reader:
            data, sw = reader.transmit(READ_BINARY_4)
            self.assertEqual((data, sw), (bytes([0, 1, 2, 3]), 0x9000))
            # READ BINARY of 255 bytes: the full length, beyond what one length byte says
            data, sw = reader.transmit(bytes.fromhex("00B00010FF"))
            self.assertEqual(sw, devicelink.STATUS_SUCCESS)
            self.assertEqual(data, bytes((0x10 + i) % 256 for i in range(255)))

    def test_a_command_longer_than_the_transport_carries_is_refused_by_the_library(self):
        with devicelink.open("IP127.0.0.1", self.port) as reader:
            with self.assertRaises(devicelink.ExchangeError) as raised:
                reader.transmit(EXTENDED_UPDATE)
            self.assertEqual(raised.exception.status, devicelink.STATUS_COMMAND_TOO_LONG)
            self.assertEqual(reader.transmit(READ_BINARY_4)[1], 0x9000)

    def test_a_failed_open_raises_with_the_reason(self):
        # A port nobody listens on any more: the one a stopped emulator had.
        gone = Emulator("--tcp", "envelope", "--listen", "127.0.0.1:0")
        gone.close()
        with self.assertRaises(devicelink.OpenError) as raised:
            devicelink.open("IP127.0.0.1", int(gone.ready.rsplit(":", 1)[1]))
        text = str(raised.exception)
        self.assertTrue(text.startswith("IP127.0.0.1: "), text)
        self.assertGreater(len(text), len("IP127.0.0.1: "), text)
        with self.assertRaises(devicelink.OpenError):
            devicelink.open("nothing-by-this-name")

    def test_a_closed_reader_refuses_further_use(self):
        reader = devicelink.open("IP127.0.0.1", self.port)
        self.assertEqual(reader.close(), 0)
        self.assertEqual(reader.close(), 0)
        with self.assertRaises(devicelink.DeviceLinkError):
            reader.transmit(READ_BINARY_4)

    def test_limits_read_and_set(self):
        self.assertEqual(devicelink.limit(devicelink.LIMIT_TCP_ANSWER), 30000)
        devicelink.set_limit(devicelink.LIMIT_TCP_ANSWER, 4000)
        self.addCleanup(devicelink.set_limit, devicelink.LIMIT_TCP_ANSWER, 30000)
        self.assertEqual(devicelink.limit(devicelink.LIMIT_TCP_ANSWER), 4000)
        with self.assertRaises(ValueError):
            devicelink.limit(0)


class SerialReader(unittest.TestCase):
    def test_a_serial_reader_through_its_com_alias(self):
        emulator = Emulator("--serial", "plain")
        self.addCleanup(emulator.close)
        config = tempfile.TemporaryDirectory()
        self.addCleanup(config.cleanup)
        ports = pathlib.Path(config.name, "readerdemo", "ports")
        ports.mkdir(parents=True)
        (ports / "com3").symlink_to(emulator.ready)
        # The library reads the alias folder from the environment at each open.
        saved = os.environ.get("XDG_CONFIG_HOME")
        os.environ["XDG_CONFIG_HOME"] = config.name
        self.addCleanup(lambda: os.environ.__setitem__("XDG_CONFIG_HOME", saved)
                        if saved is not None else os.environ.pop("XDG_CONFIG_HOME"))
        with devicelink.open("com3", 9600, ord("N")) as reader:
            reader.select_target(devicelink.TARGET_CARD)
            self.assertEqual(reader.transmit(READ_BINARY_4), (bytes([0, 1, 2, 3]), 0x9000))


class PcscReader(unittest.TestCase):
    def test_the_card_in_pcscds_virtual_reader(self):
        lines = []
        devicelink.set_line_handler(lines.append)
        self.addCleanup(devicelink.set_line_handler, "stdout")
        with devicelink.open(os.environ["DEVICELINK_TEST_CCID"]) as reader:
            self.assertEqual(reader.transmit(READ_BINARY_4), (bytes([0, 1, 2, 3]), 0x9000))
            # An extended-length APDU goes to the card whole (the rule answers 12 34 only to
            # the whole command).
            self.assertEqual(reader.transmit(EXTENDED_UPDATE), (bytes([0x12, 0x34]), 0x9000))
            # A status word the library also uses is the card's here.
            self.assertEqual(reader.transmit(bytes.fromhex("80F0000000")), (b"", 0x6FF0))
        self.assertEqual(lines, ["Active protocol T1\n"])

    def test_the_answer_to_reset_and_a_reset(self):
        with devicelink.open(os.environ["DEVICELINK_TEST_CCID"]) as reader:
            self.assertEqual(reader.atr(), bytes.fromhex("3B80800101"))
            reader.reset()
            self.assertEqual(reader.transmit(READ_BINARY_4), (bytes([0, 1, 2, 3]), 0x9000))

    def test_card_control_on_a_reader_without_it_raises_the_reason(self):
        emulator = Emulator("--tcp", "envelope", "--listen", "127.0.0.1:0")
        self.addCleanup(emulator.close)
        with devicelink.open("IP127.0.0.1", int(emulator.ready.rsplit(":", 1)[1])) as reader:
            with self.assertRaises(devicelink.DeviceLinkError) as raised:
                reader.atr()
            self.assertGreater(len(str(raised.exception)), len("IP127.0.0.1: "))

    def test_silenced_lines_never_reach_standard_output(self):
        devicelink.set_line_handler(None)
        self.addCleanup(devicelink.set_line_handler, "stdout")
        read, write = os.pipe()
        saved = os.dup(1)
        sys.stdout.flush()
        os.dup2(write, 1)
        try:
            with devicelink.open(os.environ["DEVICELINK_TEST_CCID"]) as reader:
                reader.transmit(READ_BINARY_4)
            with self.assertRaises(devicelink.OpenError):
                devicelink.open("ccid9")
        finally:
            os.dup2(saved, 1)
            os.close(saved)
            os.close(write)
        with os.fdopen(read, "rb") as out:
            self.assertEqual(out.read(), b"")


if __name__ == "__main__":
    unittest.main()
