"""1000 x READ BINARY on one card in pcscd's virtual reader: the Python module devicelink
against pyscard (Debian's python3-pyscard), in turn within one run. Each APDU goes once
through each of them, one after the other, so that the load of a busy machine falls on both
alike; a round is 1000 such pairs, and the medians of five rounds are printed with their
ratio devicelink / pyscard (below 1.00 is faster). Both end in one pcscd round trip per APDU.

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
    clock = time.perf_counter

    rounds = []
    for _ in range(ROUNDS):
        ours_s = peer_s = 0.0
        for _ in range(APDUS):
            t0 = clock()
            data, sw = ours.transmit(READ_BINARY)
            t1 = clock()
            peer_data, sw1, sw2 = peer.transmit(command)
            t2 = clock()
            if sw != 0x9000 or len(data) != 16 or (sw1, sw2) != (0x90, 0x00) or len(peer_data) != 16:
                raise RuntimeError(f"READ BINARY failed: devicelink {sw:04X}, pyscard {sw1:02X}{sw2:02X}")
            ours_s += t1 - t0
            peer_s += t2 - t1
        rounds.append((ours_s, peer_s))
    ours.close()
    peer.disconnect()
    a = statistics.median(r[0] for r in rounds)
    b = statistics.median(r[1] for r in rounds)
    print("%-58s %10.3f s %10.3f s %7.2f" % (
        f"{APDUS} x READ BINARY: Python devicelink {ccid} / pyscard", a, b,
        statistics.median(r[0] / r[1] for r in rounds)))


if __name__ == "__main__":
    main()
