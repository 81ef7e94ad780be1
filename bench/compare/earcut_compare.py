#!/usr/bin/python3
"""Times TriangulateWithHoles against earcut and the GLU tessellator on the
same rings, interleaved round by round, and prints each figure as a ratio.

    /usr/bin/python3 bench/compare/earcut_compare.py build/bench/orbelune_triangulation_timer [SET ...]

SET as orbelune_triangulation_timer takes it (default: land countries
holes:1000 and the two ladders). earcut is Debian's python3-mapbox-earcut;
its per-call overhead (a few microseconds) is small against large polygons
but not against the thousands of small islands of world-atlas, so there the
earcut side is flattered rather than penalised only slightly.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
import mapbox_earcut

ROUNDS = 3
PASSES = 3


def read_rings(path):
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<I", data, 0)
    at = 4
    polygons = []
    for _ in range(count):
        rings, points = struct.unpack_from("<II", data, at)
        at += 8
        starts = list(struct.unpack_from("<%dI" % rings, data, at))
        at += 4 * rings
        xy = np.frombuffer(data, dtype="<f8", count=2 * points, offset=at).reshape(points, 2)
        at += 16 * points
        ends = np.array(starts[1:] + [points], dtype=np.uint32)
        polygons.append((np.ascontiguousarray(xy), ends))
    return polygons


def time_earcut(polygons):
    seconds = []
    for _ in range(PASSES):
        start = time.perf_counter()
        for xy, ends in polygons:
            mapbox_earcut.triangulate_float64(xy, ends)
        seconds.append(time.perf_counter() - start)
    return sorted(seconds)[len(seconds) // 2]


def time_ours(timer, path, which):
    out = subprocess.run([timer, "time", path, which, str(PASSES)], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1])


def compare(timer, name, folder):
    path = os.path.join(folder, name.replace(":", "_") + ".rings")
    subprocess.run([timer, "write", name, path], check=True)
    polygons = read_rings(path)
    vertices = sum(len(xy) for xy, _ in polygons)
    rounds = []
    for _ in range(ROUNDS):
        ours, refused = time_ours(timer, path, "ours")
        earcut = time_earcut(polygons)
        glu, _ = time_ours(timer, path, "glu")
        rounds.append((ours, earcut, glu, refused))
    rounds.sort()
    ours, earcut, glu, refused = rounds[len(rounds) // 2]
    print("%-14s %9d vertices %6d polygons  ours %8.4f s  ours/earcut %5.2f  glu/ours %5.2f  refused %d"
          % (name, vertices, len(polygons), ours, ours / earcut, glu / ours, refused))
    return ours, earcut


def main():
    timer = sys.argv[1]
    sets = sys.argv[2:] or ["land", "countries", "holes:1000"]
    ladder = not sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        for name in sets:
            compare(timer, name, folder)
        if ladder:
            # Cost ratio per doubling of the vertices: star rings whose crown
            # grows more jagged with every doubling, and the largest land
            # polygon (about 84,000 vertices) subdivided up to 670,000.
            for ladder_sets in (["star:%d" % (62500 * 2 ** k) for k in range(5)],
                                ["coast:%d" % k for k in range(4)]):
                previous = None
                for name in ladder_sets:
                    ours, earcut = compare(timer, name, folder)
                    if previous:
                        print("  doubling to %s: ours x%.2f, earcut x%.2f"
                              % (name, ours / previous[0], earcut / previous[1]))
                    previous = (ours, earcut)


if __name__ == "__main__":
    main()
