"""Every chart of the report, drawn by gnuplot with one fixed palette, so that a
colour means the same series in every chart and every run of the report."""

import colorsys
import os
import subprocess
import tempfile

import claims
import curves
import handoff
import load
import threads
from results import CLASSES, items_of, pooled, quantile

# Colour-blind-safe (Okabe and Ito), in a fixed order.
PALETTE = ["#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00", "#f0e442",
           "#000000", "#999999", "#8c564b"]
CLASS_DASH = {"near": "", "far": " dt 2", "shared": " dt 3"}
CLASS_POINTS = {"near": 7, "far": 5, "shared": 9}


def quoted(text):
    """Text for inside a gnuplot string in single quotes, where a quote is doubled."""
    return text.replace("'", "''")


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def colours(n):
    """n colours, none repeated: the palette while it lasts, else n hues evenly
    spaced."""
    if n <= len(PALETTE):
        return PALETTE[:n]
    return ["#%02x%02x%02x" % tuple(round(255 * c) for c in colorsys.hsv_to_rgb(i / n, 0.75, 0.8))
            for i in range(n)]


def kind_colours(kinds):
    """A colour for each kind, none repeated however many there are: the curves'
    known kinds always take the same ones, any other the next free."""
    known = list(curves.CAPACITY_KINDS) + [k for k in curves.LATENCY_KINDS
                                           if k not in curves.CAPACITY_KINDS]
    every = known + [k for k in kinds if k not in known]
    return dict(zip(every, PALETTE + colours(len(every))[len(PALETTE):]))


# The README's table rows, as the answer chart draws them.
ANSWER_ROWS = (("spinpair (no lock)", handoff.RING),
               ("mutexbench", handoff.GUARDED),
               ("mutexbench, blocking", handoff.BLOCKING),
               ("spinpair, yielding", handoff.YIELDING),
               ("reference", handoff.REFERENCE))


def answer_chart(sweeps, out, ns_of):
    """The README's one chart: absolute ns per item of the table's rows, near, far
    and on one CPU, for each host profile (a fill pattern each, the first solid),
    log scale; ns_of(sweeps, name, class) gives each figure."""
    groups = list(claims.by_profile(sweeps).items())
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "answer.dat")
        with open(table, "w") as f:
            for title, name in ANSWER_ROWS:
                f.write('"%s" %s\n' % (title, " ".join(
                    "%.3f" % v if v == v else "NaN" for v in (ns_of(members, name, class_)
                                                            for _, members in groups
                                                            for class_ in CLASSES))))
        names = {"near": "near pair", "far": "far pair", "shared": "one CPU"}
        columns = ", ".join(
            f"'{table}' using {j * len(CLASSES) + k + 2}" + (":xtic(1)" if j + k == 0 else "") +
            f" title '{names[class_]}" + (f", host {p}'" if p else "'") +
            f" lc rgb '{PALETTE[k]}' fs " + ("solid 0.85" if j == 0 else f"pattern {j + 3}") +
            " border -1" for j, (p, _) in enumerate(groups) for k, class_ in enumerate(CLASSES))
        gnuplot(f"""
set terminal pngcairo size 1150,460 font 'Sans,10' noenhanced
set output '{out}'
set title 'Hand-off of {items_of(sweeps)} values: median ns per item (log scale; lower is faster)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set ylabel 'ns per item'
set grid ytics
set key outside right top
set xrange [-0.6:{len(ANSWER_ROWS) - 0.4}]
plot {columns}
""")


def handoff_chart(sweeps, out):
    """Each contestant's median time over the lock-free ring's (the text's
    baseline), one panel per class, one colour per sweep."""
    names = [n for n in handoff.contestants(sweeps) if n != handoff.RING]
    with tempfile.TemporaryDirectory() as tmp:
        panels = []
        for class_ in CLASSES:
            table = os.path.join(tmp, f"{class_}.dat")
            values = {s.label: [quantile(handoff.of(s).ratios(name, handoff.RING, class_), 0.5)
                                for name in names] for s in sweeps}
            # A sweep with no rounds of the class has no bar there; its colour stays.
            shown = [(j, s) for j, s in enumerate(sweeps) if any(v == v for v in values[s.label])]
            with open(table, "w") as f:
                for i, name in enumerate(names):
                    f.write('"%s" %s\n' % (handoff.title(sweeps, name), " ".join(
                        "%.3f" % v if v == v else "NaN"
                        for v in (values[s.label][i] for _, s in shown))))
            columns = ", ".join(
                f"'{table}' using {k + 2}:xtic(1) title '{s.label}"
                f"{'' if s.layout_checked else ' (mutex laid out otherwise)'}' "
                f"lc rgb '{colours(len(sweeps))[j]}'"
                for k, (j, s) in enumerate(shown))
            title = "both threads on one CPU" if class_ == "shared" else f"{class_} pairs"
            panels.append(f"set title '{title}'\nplot {columns}, 1 notitle lc rgb '#888888'")
        body = "\n".join(panels)
        gnuplot(f"""
set terminal pngcairo size 1400,{620 * len(CLASSES)} font 'Sans,10' noenhanced
set output '{out}'
set multiplot layout {len(CLASSES)},1 title 'Hand-off of {items_of(sweeps)} values: median time over the lock-free ring (spinpair''s build), per sweep; 1 = as fast, lower is faster'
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
{body}
unset multiplot
""")


def capacity_charts(runs, out_dir):
    kinds = curves.capacity_kinds(runs)
    colour = kind_colours(kinds)
    with tempfile.TemporaryDirectory() as tmp:
        for class_ in CLASSES:
            table = os.path.join(tmp, f"capacity-{class_}.dat")
            with open(table, "w") as f:
                for n in curves.capacities(runs):
                    values = [pooled([curves.capacity_ns(r, class_, k, n) for r in runs])
                              for k in kinds]
                    f.write(f"{n} " + " ".join("%.3f" % v if v == v else "NaN" for v in values)
                            + "\n")
            plots = ", ".join(f"'{table}' using 1:{j + 2} with linespoints lw 2 lc rgb "
                              f"'{colour[k]}' title '{quoted(curves.kind_title(runs, k))}'"
                              for j, k in enumerate(kinds))
            gnuplot(f"""
set terminal pngcairo size 900,560 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, f'capacity-{class_}.png')}'
set title 'Hand-off of {items_of(runs)} values against the ring size, {class_} (median ns per item; a hand-off over the time limit counts as the limit)'
set logscale xy
set xlabel 'slots'
set ylabel 'ns per item'
set grid
set key top right
plot {plots}
""")


def latency_chart(runs, out):
    kinds = curves.latency_kinds(runs)
    colour = kind_colours(kinds)
    with tempfile.TemporaryDirectory() as tmp:
        series = []
        for class_ in CLASSES:
            for who in kinds:
                hist = curves.pooled_histogram(runs, class_, who)
                total = sum(hist.values())
                if not total:
                    continue
                path = os.path.join(tmp, f"latency-{class_}-{who}.dat")
                with open(path, "w") as f:
                    seen = 0
                    for b in sorted(hist):
                        seen += hist[b]
                        f.write(f"{10 ** ((b + 1) / 100):.3f} {seen / total:.6f}\n")
                dash = CLASS_DASH[class_]
                series.append(f"'{path}' using 1:2 with lines lw 2{dash} lc rgb "
                              f"'{colour[who]}' title '{class_}: {quoted(curves.kind_title(runs, who))}'")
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


def cpu_chart(sweeps, out):
    """Every hand-off contestant's CPU ns per item (both threads) against its wall
    ns per item, one point per contestant and class, the line CPU = wall beside
    them and CPU = 2 x wall (both threads busy throughout); the README table's rows
    are named beside their points."""
    _, measured = handoff.cpu_table(sweeps)
    if not measured:
        return
    with tempfile.TemporaryDirectory() as tmp:
        series = []
        for class_ in CLASSES:
            # Each contestant's pooled wall and CPU time, where both were measured.
            points = {}
            for name in handoff.contestants(measured):
                wall = pooled([handoff.of(s).per_item(name, class_, "ns") for s in measured])
                cpu = pooled([handoff.of(s).per_item(name, class_, "cpu") for s in measured])
                if wall == wall and cpu == cpu:
                    points[name] = (wall, cpu)
            path = os.path.join(tmp, f"cpu-{class_}.dat")
            with open(path, "w") as f:
                f.writelines(f"{wall:.3f} {cpu:.3f}\n" for wall, cpu in points.values())
            series.append(f"'{path}' using 1:2 with points pt {CLASS_POINTS[class_]} ps 1.3 "
                          f"lc rgb '{PALETTE[CLASSES.index(class_)]}' title '{class_}'")
            named = os.path.join(tmp, f"cpu-{class_}-named.dat")
            with open(named, "w") as f:
                f.writelines(f'{points[name][0]:.3f} {points[name][1]:.3f} "{label}, {class_}"\n'
                             for label, name in ANSWER_ROWS if name in points)
            series.append(f"'{named}' using 1:2:3 with labels left offset 1,0 font ',8' "
                          f"tc rgb '{PALETTE[CLASSES.index(class_)]}' notitle")
        gnuplot(f"""
set terminal pngcairo size 900,640 font 'Sans,10' noenhanced
set output '{out}'
set title 'Hand-off of {items_of(sweeps)} values: CPU time against wall time per item, one point per contestant (the README table rows named)'
set logscale xy
set xlabel 'wall ns per item'
set ylabel 'CPU ns per item, both threads'
set grid
set key top left
plot {', '.join(series)}, x title 'CPU = wall' lc rgb '#888888', 2*x title 'CPU = 2 x wall' lc rgb '#bbbbbb' dt 2
""")


def threads_charts(results, out_dir):
    """ns per item (wall, then CPU of all threads) against the number of producers
    (as many consumers), log scales, one line per contestant."""
    equal = [c for c in threads.counts(results) if c[0] == c[1]]
    if not equal:
        return
    kinds = [k for k in threads.kinds(results) if any(threads.of(r).has(k) for r in results)]
    colour = dict(zip(kinds, colours(len(kinds))))
    with tempfile.TemporaryDirectory() as tmp:
        for what, name, axis in (("ns", "threads.png", "wall ns per item"),
                                 ("cpu", "threads-cpu.png", "CPU ns per item, all threads")):
            table = os.path.join(tmp, f"threads-{what}.dat")
            with open(table, "w") as f:
                for count in equal:
                    values = [pooled([threads.per_item(r, count, k, what) for r in results])
                              for k in kinds]
                    f.write(f"{count[0]} " + " ".join("%.3f" % v if v == v else "NaN"
                                                       for v in values) + "\n")
            plots = ", ".join(f"'{table}' using 1:{j + 2} with linespoints lw 2 lc rgb "
                              f"'{colour[k]}'{' dt 2' if k in threads.peers(results) else ''} "
                              f"title '{quoted(threads.title(results, k))}'" for j, k in enumerate(kinds))
            over = {c for r in results for c in equal
                    if any(p.startswith("more threads than CPUs")
                           for p in threads.of(r).placements(c))}
            tics = ", ".join(f"'{c[0]}{'*' if c in over else ''}' {c[0]}" for c in equal)
            gnuplot(f"""
set terminal pngcairo size 1000,560 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, name)}'
set title 'P producers, P consumers, {items_of([threads.of(r) for r in results])} values per producer: median {axis} (dashed: peers)'
set logscale xy
set xlabel 'producers (as many consumers; *: more threads than CPUs in some run)'
set ylabel '{axis}'
set xtics ({tics})
set grid
set key outside right
plot {plots}
""")


def handoff_charts(sweeps, out_dir):
    handoff_chart(sweeps, os.path.join(out_dir, "handoff.png"))
    cpu_chart(sweeps, os.path.join(out_dir, "cpu.png"))


def curves_charts(runs, out_dir):
    shown = curves.current(runs)
    if shown:
        capacity_charts(shown, out_dir)
        latency_chart(shown, os.path.join(out_dir, "latency.png"))


def load_charts(results, out_dir):
    """p99 latency, then CPU per value, against the rate each run met (log scales),
    one line per contestant and class, dashed by class."""
    kinds = load.kinds(results)
    colour = kind_colours(kinds)
    with tempfile.TemporaryDirectory() as tmp:
        for field, name, axis in (("p99_ns", "load.png", "p99 latency (ns)"),
                                  ("cpu_ns", "load-cpu.png", "CPU ns per value, both threads")):
            series = []
            for class_ in CLASSES:
                for who in kinds:
                    points = []
                    for k in range(1, len(load.RUNS)):
                        rate = pooled([load.per_process(r, class_, who, k, "rate")
                                       for r in results])
                        y = pooled([load.per_process(r, class_, who, k, field) for r in results])
                        if rate == rate and y == y:
                            points.append((rate, y))
                    if not points:
                        continue
                    path = os.path.join(tmp, f"{name}-{class_}-{who}.dat")
                    with open(path, "w") as f:
                        f.writelines(f"{x:.1f} {y:.3f}\n" for x, y in sorted(points))
                    series.append(f"'{path}' using 1:2 with linespoints lw 2{CLASS_DASH[class_]} "
                                  f"lc rgb '{colour[who]}' "
                                  f"title '{class_}: {quoted(load.title(results, who))}'")
            if series:
                gnuplot(f"""
set terminal pngcairo size 1100,640 font 'Sans,10' noenhanced
set output '{os.path.join(out_dir, name)}'
set title 'Values added on a schedule: {axis} against the rate (dashes: the class)'
set logscale xy
set xlabel 'values per second'
set ylabel '{axis}'
set grid
set key outside right
plot {', '.join(series)}
""")
