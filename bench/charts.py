"""Every chart of the report, drawn by gnuplot with one fixed palette, so that a
colour means the same series in every chart and every run of the report."""

import os
import subprocess
import tempfile

import curves
import handoff
from results import CLASSES, quantile

# Colour-blind-safe (Okabe and Ito), in a fixed order.
PALETTE = ["#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00", "#f0e442",
           "#000000"]
KIND_COLOURS = dict(zip(curves.CAPACITY_KINDS, PALETTE))


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def handoff_chart(sweeps, out):
    """Each contestant's median time over the lock-free ring's (the text's
    baseline), near and far in two panels, one colour per sweep."""
    names = [n for n in handoff.contestants(sweeps) if n != handoff.RING]
    with tempfile.TemporaryDirectory() as tmp:
        panels = []
        for kind in CLASSES:
            table = os.path.join(tmp, f"{kind}.dat")
            with open(table, "w") as f:
                for name in names:
                    values = [quantile(s.process_ratios(name, handoff.RING, kind), 0.5)
                              for s in sweeps]
                    f.write('"%s" %s\n' % (name, " ".join(
                        "%.3f" % v if v == v else "NaN" for v in values)))
            columns = ", ".join(
                f"'{table}' using {j + 2}:xtic(1) title '{s.label}"
                f"{'' if s.layout_checked else ' (mutex laid out otherwise)'}' "
                f"lc rgb '{PALETTE[j % len(PALETTE)]}'"
                for j, s in enumerate(sweeps))
            panels.append(f"set title '{kind} pairs'\nplot {columns}, 1 notitle lc rgb '#888888'")
        gnuplot(f"""
set terminal pngcairo size 1400,1240 font 'Sans,10' noenhanced
set output '{out}'
set multiplot layout 2,1 title 'Hand-off of 100000 values: median time over the lock-free ring (spinpair''s build), per sweep; 1 = as fast, lower is faster'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set ylabel 'time over the lock-free ring (log scale)'
set grid ytics
set xtics rotate by -25 left
set key top left
set bmargin 12
set rmargin 18
{panels[0]}
{panels[1]}
unset multiplot
""")


def capacity_charts(runs, out_dir):
    with tempfile.TemporaryDirectory() as tmp:
        for kind in CLASSES:
            table = os.path.join(tmp, f"capacity-{kind}.dat")
            with open(table, "w") as f:
                for n in curves.capacities(runs):
                    values = [curves.pooled([curves.capacity_ns(r, kind, k, n) for r in runs])
                              for k in curves.CAPACITY_KINDS]
                    f.write(f"{n} " + " ".join("%.3f" % v if v == v else "NaN" for v in values)
                            + "\n")
            plots = ", ".join(f"'{table}' using 1:{j + 2} with linespoints lw 2 lc rgb "
                              f"'{KIND_COLOURS[k]}' title '{curves.KIND_TITLES[k]}'"
                              for j, k in enumerate(curves.CAPACITY_KINDS))
            gnuplot(f"""
set terminal pngcairo size 900,560 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, f'capacity-{kind}.png')}'
set title 'Hand-off of 100000 values against the ring size, {kind} pairs (median ns per item)'
set logscale xy
set xlabel 'slots'
set ylabel 'ns per item'
set grid
set key top right
plot {plots}
""")


def latency_chart(runs, out):
    with tempfile.TemporaryDirectory() as tmp:
        series = []
        for kind in CLASSES:
            for who in curves.CAPACITY_KINDS:
                hist = curves.pooled_histogram(runs, kind, who)
                total = sum(hist.values())
                if not total:
                    continue
                path = os.path.join(tmp, f"latency-{kind}-{who}.dat")
                with open(path, "w") as f:
                    seen = 0
                    for b in sorted(hist):
                        seen += hist[b]
                        f.write(f"{10 ** ((b + 1) / 100):.3f} {seen / total:.6f}\n")
                dash = "" if kind == "near" else " dt 2"
                series.append(f"'{path}' using 1:2 with lines lw 2{dash} lc rgb "
                              f"'{KIND_COLOURS[who]}' title '{kind}: {curves.KIND_TITLES[who]}'")
        if series:
            gnuplot(f"""
set terminal pngcairo size 900,560 font 'Sans,10' noenhanced
set output '{out}'
set title 'One value there and back: share of round trips within a time'
set logscale x
set xlabel 'round trip (ns)'
set ylabel 'share of round trips'
set yrange [0:1]
set grid
set key bottom right
plot {', '.join(series)}
""")


def all_charts(sweeps, runs, out_dir):
    handoff_chart(sweeps, os.path.join(out_dir, "handoff.png"))
    shown = curves.current(runs)
    if shown:
        capacity_charts(shown, out_dir)
        latency_chart(shown, os.path.join(out_dir, "latency.png"))
