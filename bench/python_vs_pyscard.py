"""1000 x READ BINARY on one card in pcscd's virtual reader: the Python module devicelink
against pyscard (Debian's python3-pyscard), in turn within one run; prints the medians and
the ratio devicelink / pyscard (below 1.00 is faster). Both end in one pcscd round trip per
APDU.

    LD_LIBRARY_PATH=build/bin PYTHONPATH=python python3 bench/python_vs_pyscard.py ccid1 "Virtual PCD 00 00"
"""

import statistics
import sys
import time

import devicelink
from smartcard.System import readers

APDUS = 1000
ROUNDS = 5
READ_BINARY = bytes.fromhex("00B0000010")


def main():
    ccid, reader_name = sys.argv[1], sys.argv[2]
    devicelink.set_line_handler(None)
    ours = devicelink.open(ccid)
    peer = next(r for r in readers() if str(r) == reader_name).createConnection()
    peer.connect()
    command = list(READ_BINARY)

    def with_devicelink():
        for _ in range(APDUS):
            data, sw = ours.transmit(READ_BINARY)
            if sw != 0x9000 or len(data) != 16:
                raise RuntimeError(f"devicelink: {sw:04X}")

    def with_pyscard():
        for _ in range(APDUS):
            data, sw1, sw2 = peer.transmit(command)
            if (sw1, sw2) != (0x90, 0x00) or len(data) != 16:
                raise RuntimeError(f"pyscard: {sw1:02X}{sw2:02X}")

    times = {with_devicelink: [], with_pyscard: []}
    for _ in range(ROUNDS):
        for side in (with_devicelink, with_pyscard):
            start = time.perf_counter()
            side()
            times[side].append(time.perf_counter() - start)
    ours.close()
    peer.disconnect()
    a = statistics.median(times[with_devicelink])
    b = statistics.median(times[with_pyscard])
    print("%-58s %10.3f s %10.3f s %7.2f" % (
        f"{APDUS} x READ BINARY: Python devicelink {ccid} / pyscard", a, b, a / b))


if __name__ == "__main__":
    main()
