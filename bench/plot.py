#!/usr/bin/env python3
"""Draws the benchmark's JSON output as a bar chart with gnuplot (Debian package
gnuplot-nox): the median time per item of each contestant, near and far rounds
side by side, on a log scale so the guarded and lock-free exchanges both show.

    bench/plot.py RESULTS.json OUT.png
"""

import json
import os
import subprocess
import sys
import tempfile


def main(results, out):
    with open(results) as f:
        data = json.load(f)
    classes = [k for k in ("near", "far") if data["classes"][k]["rounds"] > 0]
    names = [c["name"] for c in data["classes"]["all"]["contestants"]]
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "bars.dat")
        with open(table, "w") as f:
            for i, name in enumerate(names):
                values = [data["classes"][k]["contestants"][i]["ns_per_item"] for k in classes]
                f.write('"%s" %s\n' % (name, " ".join("%.3f" % v for v in values)))
        columns = ", ".join(
            f"'{table}' using {j + 2}:xtic(1) title '{k} rounds ({data['classes'][k]['rounds']})'"
            for j, k in enumerate(classes))
        script = f"""
set terminal pngcairo size 1300,760 font 'Sans,10' noenhanced
set output '{out}'
set title 'One hand-off of {data["items"]} values, producer and consumer pinned to CPUs {data["cpus"][0]} and {data["cpus"][1]}: median ns per item (lower is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set ylabel 'ns per item (log scale)'
set grid ytics
set xtics rotate by -30 left
set key top left
set bmargin 15
set rmargin 16
plot {columns}
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
