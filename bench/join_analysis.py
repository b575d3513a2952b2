#!/usr/bin/python3
"""Where the files of a play list lie in a recording of the sound server.

Reads a raw recording (s16le, stereo, 44.1 kHz) of a play list whose WAVE
files each begin with one marker sample far louder than the tone after it,
and prints, for each file, where its marker lies and how far the next
marker follows it. Each file is LENGTH samples long (its marker included),
so the distance between two markers less LENGTH is the join: 0 when the
next file follows sample-exactly, positive for inserted silence, negative
for audio lost. After the last marker the tone is followed to its end.

With --onset, the first sound after the last file's end is also found (a
file without a marker, such as a MIDI file): its distance from that end is
printed as the last join.

Usage: join_analysis.py RECORDING LENGTH [--onset]
Prints one line per join: "join I MARKER_AT GAP_SAMPLES GAP_MS", then
"tail LAST_TONE_SAMPLES" (the samples of the last file that were heard),
then "summary JOINS MAX_GAP_MS MIN_GAP_MS".
"""
import array
import sys

RATE = 44100
MARKER = int(0.7 * 32767)   # the marker: louder than anything else
SILENT = 0                  # a null sink gives exact zeros while nothing plays


def main():
    path, length = sys.argv[1], int(sys.argv[2])
    onset = '--onset' in sys.argv[3:]
    samples = array.array('h')
    with open(path, 'rb') as f:
        samples.frombytes(f.read())
    if sys.byteorder != 'little':
        samples.byteswap()
    left = samples[0::2]
    markers = []
    i = 0
    n = len(left)
    while i < n:
        if left[i] >= MARKER:
            markers.append(i)
            i += length // 2  # the next marker is a file away
        else:
            i += 1
    gaps = []
    for k in range(1, len(markers)):
        gap = markers[k] - markers[k - 1] - length
        gaps.append(gap)
        print('join %d %d %d %.3f' % (k, markers[k], gap, gap * 1000.0 / RATE))
    tail = 0
    if markers:
        last = markers[-1]
        end = last
        for j in range(last, min(n, last + length + RATE)):
            if abs(left[j]) > SILENT:
                end = j
        tail = end - last + 1
        if onset:
            start = last + length
            found = None
            for j in range(start, n):
                if abs(left[j]) > SILENT:
                    found = j
                    break
            if found is not None:
                gap = found - start
                gaps.append(gap)
                print('join %d %d %d %.3f' % (len(markers), found, gap, gap * 1000.0 / RATE))
    print('tail %d' % tail)
    if gaps:
        print('summary %d %.3f %.3f' % (len(gaps), max(gaps) * 1000.0 / RATE,
                                        min(gaps) * 1000.0 / RATE))
    else:
        print('summary 0 0 0')


if __name__ == '__main__':
    main()
