#!/usr/bin/env python3
"""Reads the HDF5 and CSV exports of a recording as a user would and checks
them against the raw data files the recording is made of.

usage: check_export.py GUIDE FOLDER MODE PART... -- START...
  GUIDE   the user's guide: in mode "described" its Python lines are run in
          FOLDER first, as the guide shows them (on rec.h5 and rec.csv)
  MODE    "described" (names, units and clock times from the description)
          or "plain" (no description: column names, seconds since the start)
  PART    the raw data files, oldest first
  START   the wall clock (seconds since 1970) just before each stream began
Exit status 0 when all is right, 1 with the reasons otherwise, 77 when a
module cannot be imported."""
import os
import sys

try:
    import h5py
    import numpy as np
    import pandas as pd
    import matplotlib

    matplotlib.use("Agg")
except ImportError as error:
    print(f"cannot import {error.name} (install python3-h5py, python3-pandas and python3-matplotlib)")
    sys.exit(77)

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def raw_rows(parts):
    """The samples of every row of the raw data files, as the file holds them."""
    rows = []
    for part in parts:
        with open(part, "rb") as file:
            for line in file.read().decode("latin-1").split("\r\n"):
                if not line or not (line[0].isdigit() or (line[0] == "-" and line[1:2].isdigit())):
                    continue
                fields = [f for f in line.split("\t") if f and " " not in f]
                rows.append([int(f) for f in fields])
    return rows


def guide_lines(guide):
    """The Python blocks of the guide's section on reading an export."""
    text = open(guide, encoding="utf-8").read()
    start = text.index("### Reading an export in Python")
    end = text.find("\n## ", start)
    section = text[start:end if end >= 0 else len(text)]
    blocks = []
    for piece in section.split("```python\n")[1:]:
        blocks.append(piece.split("```", 1)[0])
    return blocks


def main():
    guide, folder, mode = sys.argv[1:4]
    rest = sys.argv[4:]
    split = rest.index("--")
    parts, starts = rest[:split], [float(s) for s in rest[split + 1:]]
    os.chdir(folder)
    rows = np.array(raw_rows(parts), dtype=np.int16)
    described = mode == "described"

    if described:
        namespace = {}
        blocks = guide_lines(guide)
        check(len(blocks) >= 3, f"the guide shows {len(blocks)} Python blocks on reading an export")
        for block in blocks:
            exec(compile(block, "user's guide", "exec"), namespace)
        frame = namespace.get("frame")
        if check(isinstance(frame, pd.DataFrame), "the guide's lines give no DataFrame `frame`"):
            check(list(frame.columns) == ["pressure", "temperature"], f"frame columns {list(frame.columns)}")
            check(str(frame.index.dtype).startswith("datetime64"), f"frame index {frame.index.dtype}")
        csv = namespace.get("csv")
        if check(isinstance(csv, pd.DataFrame), "the guide's lines give no DataFrame `csv`"):
            check(str(csv["time"].dtype).startswith("datetime64"), f"csv time column {csv['time'].dtype}")
        check(os.path.getsize("rec.png") > 0, "the guide's plot wrote no rec.png")

    with h5py.File("rec.h5", "r") as f:
        names = sorted(f.keys(), key=lambda n: int(n.split("_")[1]))
        check(names == [f"stream_{i + 1}" for i in range(len(starts))], f"groups {names}")
        samples = np.concatenate([f[n]["samples"][()] for n in names])
        check(samples.dtype == np.int16, f"samples are {samples.dtype}")
        check(samples.shape == rows.shape and np.array_equal(samples, rows),
              f"HDF5 samples {samples.shape} differ from the raw data files {rows.shape}")
        h5_times = []
        for i, n in enumerate(names):
            stream = f[n]
            time = stream["time"][()]
            h5_times.append(time)
            check(time.dtype == np.float64 and len(time) == len(stream["samples"]), f"{n}: time {time.dtype}")
            check(np.all(np.diff(time) > 0), f"{n}: times do not rise")
            check(len(stream["gaps"]) == 0, f"{n}: gaps {stream['gaps'][()]}")
            attrs = stream.attrs
            if described:
                check(abs(time[0] - starts[i]) < 5, f"{n}: first time {time[0]} is far from the start {starts[i]}")
                check(list(attrs["names"]) == ["pressure", "temperature"], f"{n}: names {attrs['names']}")
                check(list(attrs["units"]) == ["mbar", "°C"], f"{n}: units {attrs['units']}")
                check(list(attrs["channels"]) == [1, 8], f"{n}: channels {attrs['channels']}")
                check(attrs["interval_us"] == 100.0 and attrs["simulated"] == 1, f"{n}: {dict(attrs)}")
            else:
                check(time[0] == 0.0, f"{n}: first time {time[0]}, not the unit's start")
                check(list(attrs["names"]) == ["channel 0", "channel 1"], f"{n}: names {attrs['names']}")
                check(attrs["described"] == 0 and np.isnan(attrs["interval_us"]), f"{n}: {dict(attrs)}")

    csv = pd.read_csv("rec.csv", parse_dates=["time"] if described else False)
    header = ["time", "pressure [mbar]", "temperature [°C]"] if described else ["time", "channel 0", "channel 1"]
    check(list(csv.columns) == header, f"CSV header {list(csv.columns)}")
    check(np.array_equal(csv.iloc[:, 1:].to_numpy(), rows), "CSV samples differ from the raw data files")
    if described:
        seconds = (csv["time"] - pd.Timestamp("1970-01-01", tz="UTC")) / pd.Timedelta(seconds=1)
        check(np.allclose(seconds.to_numpy(), np.concatenate(h5_times), rtol=0, atol=1e-6),
              "CSV times differ from the HDF5 times")
    else:
        check(np.allclose(csv["time"].to_numpy(), np.concatenate(h5_times), rtol=0, atol=1e-6),
              "CSV times differ from the HDF5 times")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
