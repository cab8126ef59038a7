#!/usr/bin/env python3
"""Reference of the built-in date functions on YYMMDD integers, from
Python's datetime: days between two dates of 2000-2099 and a date moved by
n days (starts on 29 February among them).

    date_model.py SEED COUNT

Prints lines "between A B DAYS" and "add DATE N RESULT".
"""

import datetime
import random
import sys

import toolhelp

toolhelp.answer_help(__doc__, __name__)


def yymmdd(d):
    return d.year % 100 * 10000 + d.month * 100 + d.day


def random_date(rng):
    start = datetime.date(2000, 1, 1).toordinal()
    end = datetime.date(2099, 12, 31).toordinal()
    if rng.random() < 0.2:
        year = rng.choice([y for y in range(2000, 2100) if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)])
        return datetime.date(year, 2, 29)
    return datetime.date.fromordinal(rng.randrange(start, end + 1))


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        a, b = random_date(rng), random_date(rng)
        if rng.random() < 0.3:
            b = datetime.date(a.year, b.month, b.day) if not (b.month == 2 and b.day == 29) else b
        days = (a - b).days if b.year < a.year else (b - a).days
        print(f"between {yymmdd(a)} {yymmdd(b)} {days}")
        n = rng.choice([rng.randrange(-800, 800), rng.randrange(-40000, 40000), rng.randrange(-700000, 700000),
                        rng.choice([365, 366, -365, -366, 1461, -1461])])
        print(f"add {yymmdd(a)} {n} {yymmdd(a + datetime.timedelta(days=n))}")


if __name__ == "__main__":
    main()
