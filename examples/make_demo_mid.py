#!/usr/bin/env python3
"""Writes examples/demo.mid: a short General MIDI piece of our own for the demo render.

Format 1, 480 ticks per quarter, 112 bpm, eight bars: a GS reset, drums on channel 10,
a bass line, piano chords, a string pad with a pitch bend at the end, and a lead melody.
"""
import struct
import sys

TPQ = 480


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def add(self, tick, data, order=1):
        self.events.append((tick, order, bytes(data)))

    def note(self, tick, length, ch, key, vel):
        self.add(tick, [0x90 | ch, key, vel], 1)
        self.add(tick + length, [0x80 | ch, key, 0], 0)

    def chunk(self):
        body = b""
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += vlq(tick - last) + data
            last = tick
        body += vlq(0) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def main(path):
    bar = TPQ * 4
    bars = 8
    conductor = Track()
    conductor.add(0, b"\xff\x03" + vlq(len(b"Velmo demo")) + b"Velmo demo", 0)
    conductor.add(0, b"\xff\x51\x03" + (60000000 // 112).to_bytes(3, "big"), 0)
    conductor.add(0, b"\xff\x58\x04\x04\x02\x18\x08", 0)
    # GS reset, then the piece starts a beat later.
    gs_reset = bytes([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7])
    conductor.add(0, b"\xf0" + vlq(len(gs_reset)) + gs_reset, 0)

    start = TPQ
    setup = Track()
    programs = {0: 0, 1: 33, 2: 48, 3: 73}  # piano, fingered bass, strings, flute
    for ch, prog in programs.items():
        setup.add(0, [0xB0 | ch, 0, 0])
        setup.add(0, [0xC0 | ch, prog])
        setup.add(0, [0xB0 | ch, 7, 100])
        setup.add(0, [0xB0 | ch, 91, 50])
    setup.add(0, [0xB0 | 2, 10, 40])
    setup.add(0, [0xB0 | 3, 10, 88])
    setup.add(0, [0xB0 | 2, 93, 60])

    chords = [[48, 52, 55], [45, 48, 52], [41, 45, 48], [43, 47, 50]] * 2
    roots = [36, 33, 29, 31] * 2
    for b in range(bars):
        t0 = start + b * bar
        for beat in range(4):
            setup.note(t0 + beat * TPQ, TPQ // 2, 0, chords[b][beat % 3] + 12, 70)
        for eighth in range(8):
            key = roots[b] + (12 if eighth % 4 == 3 else 0)
            setup.note(t0 + eighth * TPQ // 2, TPQ // 2 - 20, 1, key, 96)
        for k in chords[b]:
            setup.note(t0, bar - 10, 2, k + 12, 60)

    melody = [72, 74, 76, 79, 77, 76, 74, 72, 69, 71, 72, 74, 76, 74, 72, 67]
    for i, key in enumerate(melody):
        setup.note(start + 4 * bar + i * TPQ, TPQ - 40, 3, key, 90)

    # A pitch bend on the last pad chord: up a whole tone and back.
    end_bar = start + (bars - 1) * bar
    for i in range(9):
        value = 8192 + int(8191 * (i / 8.0))
        setup.add(end_bar + TPQ * 2 + i * 60, [0xE2, value & 0x7F, value >> 7])
    setup.add(end_bar + bar - 20, [0xE2, 0x00, 0x40])

    drums = Track()
    for b in range(bars):
        t0 = start + b * bar
        for eighth in range(8):
            drums.note(t0 + eighth * TPQ // 2, 60, 9, 42, 80)
        drums.note(t0, 120, 9, 36, 110)
        drums.note(t0 + 2 * TPQ + TPQ // 2, 120, 9, 36, 100)
        drums.note(t0 + TPQ, 120, 9, 38, 105)
        drums.note(t0 + 3 * TPQ, 120, 9, 38, 105)
    drums.note(start + bars * bar, TPQ, 9, 49, 110)
    drums.note(start + bars * bar, TPQ, 9, 36, 110)
    setup.note(start + bars * bar, TPQ * 2, 2, 48, 70)

    tracks = [conductor, setup, drums]
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TPQ)
    data += b"".join(t.chunk() for t in tracks)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "demo.mid")
