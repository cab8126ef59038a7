#!/usr/bin/env python3
"""Reference of the game clock's normaliser, from Python's datetime: a
date-time whose fields were moved by arbitrary amounts (negative ones too)
against the date-time a calendar gives.

    gametime_model.py SEED COUNT

Prints lines "Y M D h m s  Y2 M2 D2 h2 m2 s2": the first six are the
moved fields as the clock holds them before normalising, the last six the
expected result.
"""

import datetime
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def random_case(rng):
    start = datetime.date(1000, 1, 1).toordinal()
    end = datetime.date(9000, 12, 31).toordinal()
    d = datetime.date.fromordinal(rng.randrange(start, end + 1))
    if rng.random() < 0.15:
        year = rng.choice([1900, 2000, 2023, 2024, 2100, 2400])
        d = datetime.date(year, rng.choice([1, 2, 3, 12]), rng.choice([1, 28]))
    base = datetime.datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60))
    scale = rng.choice([1, 10, 100, 10000, 1000000])
    dm = rng.randrange(-scale, scale + 1) // 1000 if rng.random() < 0.3 else 0
    dd = rng.randrange(-scale, scale + 1) // 10
    dh = rng.randrange(-scale, scale + 1)
    dmi = rng.randrange(-scale, scale + 1)
    ds = rng.randrange(-scale, scale + 1) * rng.choice([1, 60])
    fields = [base.year, base.month + dm, base.day + dd, base.hour + dh, base.minute + dmi, base.second + ds]
    months = base.year * 12 + base.month - 1 + dm
    first = datetime.datetime(months // 12, months % 12 + 1, 1)
    want = first + datetime.timedelta(days=base.day - 1 + dd, hours=base.hour + dh, minutes=base.minute + dmi,
                                      seconds=base.second + ds)
    return fields, [want.year, want.month, want.day, want.hour, want.minute, want.second]


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        fields, want = random_case(rng)
        print(" ".join(str(v) for v in fields + want))


if __name__ == "__main__":
    main()
