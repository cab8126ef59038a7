#!/usr/bin/env python3
"""A model of the client chat's line buffer, windows, pages and paging,
written from the description of the chat view alone (standard library
only), for the chat test to hold the C++ client against.

    python3 chat_model.py SEED COUNT [RUNS]

prints RUNS (default 1) random scripts of COUNT operations, seeds SEED
on, each after a line "run SEED", and after each operation what the
buffer must look like. Every line is words separated by one blank; texts
are hex. The script:

    cap N                       the buffer holds at most N lines
    style CH FORMAT             a channel's format
    switch CH ON                a channel on (1) or off (0)
    local CH TEXT               a local line ("sender" 0x02 "text" or a text)
    setpage W P S CH            width, lines per page, step
    toend CH                    the window to the last page
    page DOWN CH                one page down (1) or up (0)
    clear CH ALL                a channel's lines, or everything (ALL 1)

and after each operation

    = F0 L0 F1 L1 N PAGE0 PAGE5 PAGEM5 MSG1

the windows of both groups, the line count, the page texts for channels 0,
5 and -5 and the first window line of group 0 ("-" when there is none).
"""
import random
import sys

WIDTH = 50
ADMIN = b"vesh"
ADMIN_FORMAT = "\\cffff00;管理员说:\\cffffff;%s".encode("gb18030")
CHANNELS = [0, -3, 2500, 5, 7, 2000]


def group(ch):
    return 1 if 1 <= ch <= 2000 else 0


def matches(line_ch, ch):
    if group(ch) == 1:
        return line_ch == ch
    return line_ch <= 0 or line_ch > 2000


def steps(t):
    """Yields (start, end, counted, icon) for each step of the walk."""
    i, n = 0, len(t)
    while i < n:
        if t[i] != 0x5C:
            yield i, i + 1, True, False
            i += 1
            continue
        k = t[i + 1] if i + 1 < n else None
        if k in (0x63, 0x73, 0x62) and i + 8 < n and t[i + 8] == 0x3B:
            yield i, i + 9, False, False
            i += 9
        elif k == 0x61 and i + 3 < n and t[i + 3] == 0x3B:
            yield i, i + 4, False, False
            i += 4
        elif k == 0x69:
            ends = [s for s in (2, 3, 4) if i + s < n and t[i + s] == 0x3B]
            if ends:
                yield i, i + ends[0] + 1, False, True
                i += ends[0] + 1
            else:
                j = min(n, i + 6)
                yield i, j, False, False
                i = j
        else:
            yield i, i + 1, False, False
            i += 1


def display_lines(t):
    if not t:
        return 1
    count, lines, icon = 0, 1, False
    for _, _, counted, is_icon in steps(t):
        if count == WIDTH:
            lines += 2 if icon else 1
            count, icon = 0, False
        count += counted
        icon = icon or is_icon
    return lines + (1 if icon else 0)


def cut_after(t, k):
    if k <= 0:
        return 0
    seen = 0
    for _, end, counted, _ in steps(t):
        if counted:
            seen += 1
            if seen == k * WIDTH:
                return end
    return len(t)


def fit_gbk(t, room):
    if len(t) <= room:
        return t
    i = 0
    while i < room:
        step = 2 if 0x81 <= t[i] <= 0xFE and i + 1 < len(t) else 1
        if i + step > room:
            break
        i += step
    return t[:i]


def fill(fmt, args):
    out, i, used = b"", 0, 0
    while i < len(fmt):
        if fmt[i:i + 2] == b"%s" and used < len(args):
            out += args[used]
            used += 1
            i += 2
        else:
            out += fmt[i:i + 1]
            i += 1
    return out


def colour_lead(t):
    """The last colour sequence with the size and alpha ones after it."""
    for at in range(len(t) - 1, -1, -1):
        if t[at:at + 2] == b"\\c" and at + 8 < len(t) and t[at + 8] == 0x3B:
            end = at + 9
            if t[end:end + 2] == b"\\s" and end + 8 < len(t) and t[end + 8] == 0x3B:
                end += 9
            if t[end:end + 2] == b"\\a" and end + 3 < len(t) and t[end + 3] == 0x3B:
                end += 4
            return t[at:end]
    return b""


class Chat:
    def __init__(self, cap):
        self.cap = cap
        self.lines = []  # [channel, sender, text, dl]
        self.channels = {0: [True, b""]}
        self.F = [0, 0]
        self.L = [0, 0]
        self.P = [6, 6]
        self.S = [5, 5]

    def n(self):
        return len(self.lines)

    def at(self, pos):
        return self.lines[pos - 1]

    # ---- windows ----
    def matching_back(self, ch):
        return [p for p in range(self.n(), 0, -1) if matches(self.at(p)[0], ch)]

    def last_page(self, ch):
        g = group(ch)
        m = self.matching_back(ch)
        if not m:
            return
        self.L[g] = m[0]
        self.F[g] = m[min(self.P[g], len(m)) - 1]

    def follow(self, ch):
        g = group(ch)
        m = self.matching_back(ch)
        if len(m) <= self.P[g] or self.F[g] >= m[self.P[g]]:
            self.last_page(ch)
        else:
            self.L[g] = min(self.F[g] + self.P[g] - 1, self.n())

    def lower(self, g):
        self.F[g] = min(self.F[g], self.n())
        self.L[g] = min(self.L[g], self.n())

    def shown(self, g):
        if self.n() == 0 or self.F[g] == 0 or self.L[g] == 0:
            return 0, 0
        self.lower(g)
        F, L, P = self.F[g], self.L[g], self.P[g]
        if L == self.n():
            cf, d = L, L
            for pos in range(L, 0, -1):
                if L - d >= P and d < F:
                    return cf + 1, L
                cf -= 1
                d -= self.at(pos)[3]
            return cf, L
        cl, d = F, F
        for pos in range(F, self.n() + 1):
            if d - F >= P and d > L:
                return F, cl - 1
            cl += 1
            d += self.at(pos)[3]
        return F, cl

    # ---- operations ----
    def add(self, sender, text, ch, formatted, with_sender):
        if not text:
            return
        info = self.channels.get(ch)
        if info is None or not info[0]:
            return
        if not formatted:
            body = text
        elif with_sender and sender == ADMIN:
            body = fill(ADMIN_FORMAT, [text])
        elif with_sender:
            body = fill(info[1], [sender, text])
        else:
            body = fill(info[1], [text])
        t = fit_gbk(body, 1021) + b"\r\n"
        self.lines.append([ch, fit_gbk(sender, 63), t, display_lines(t)])
        while len(self.lines) > self.cap:
            del self.lines[0]
            for g in (0, 1):
                self.F[g] = max(self.F[g] - 1, 1) if self.F[g] else 0
                self.L[g] = max(self.L[g] - 1, 1) if self.L[g] else 0
        self.follow(ch)

    def local(self, ch, text):
        if b"\x02" in text:
            sender, _, msg = text.partition(b"\x02")
            self.add(sender, msg, ch, True, True)
        else:
            self.add(b"", text, ch, False, False)

    def style(self, ch, fmt):
        self.channels.setdefault(ch, [True, b""])[1] = fit_gbk(fmt, 130)

    def switch(self, ch, on):
        self.channels.setdefault(ch, [True, b""])[0] = on
        self.follow(ch)

    def setpage(self, w, p, s, ch):
        if p < 1 or s < 1:
            return
        g = group(ch)
        self.S[g] = s
        if p != self.P[g]:
            self.P[g] = p
            self.last_page(ch)

    def clear(self, ch, everything):
        if everything:
            self.lines = []
            self.F, self.L = [0, 0], [0, 0]
        else:
            self.lines = [l for l in self.lines if l[0] != ch]

    def page(self, down, ch):
        g = group(ch)
        m = [p for p in range(1, self.n() + 1) if matches(self.at(p)[0], ch)]
        if len(m) <= self.P[g]:
            return
        FM, LM = m[0], m[-1]
        CF, CL = self.shown(g)
        S, P = self.S[g], self.P[g]
        if down:
            if self.L[g] == LM:
                return
            after = [p for p in m if p > self.L[g]][:S]
            j = len(after)
            e = self.at(after[-1])[3] if j == S else 0
            if after:
                self.L[g] = after[-1]
            if CF == self.L[g] or j == 0 or not 1 <= self.F[g] <= self.n():
                return
            k = max(1, j + e - 1)
            ahead = [p for p in m if p > self.F[g]][:k]
            if ahead:
                self.F[g] = ahead[-1]
            return
        if CF == FM:
            return
        e = self.at(CL)[3] if 1 <= CL <= self.n() else 0
        k = max(1, S + e - 1)
        old_L = self.L[g]
        back = [p for p in reversed(m) if p <= CF - 1][:k]
        if back:
            self.F[g] = back[-1]
        if CF == self.F[g] or not back or not 1 <= CF <= self.n():
            return
        stop = next((p for p in range(CF, self.n() + 1) if p in (old_L, self.F[g] + P)), None)
        if stop is None:
            return
        below = [p for p in reversed(m) if p <= stop - 1][:S]
        if below:
            self.L[g] = below[-1]

    def page_text(self, ch):
        g = group(ch)
        if ch == 0:
            passes = lambda c: True  # noqa: E731
        elif ch < 0:
            passes = lambda c: c != -ch  # noqa: E731
        else:
            passes = lambda c: c == ch  # noqa: E731
        if self.n() == 0 or self.F[g] == 0 or self.L[g] == 0:
            return b""
        self.lower(g)
        F, L, P, N = self.F[g], self.L[g], self.P[g], self.n()
        out = []
        if L == N:
            d = L
            for pos in range(L, 0, -1):
                if L - d >= P and d < F:
                    break
                c, _, t, dl = self.at(pos)
                if passes(c):
                    want = max(1, d - F + 1)
                    if N < P or dl <= want:
                        out.insert(0, t)
                    else:
                        out.insert(0, colour_lead(t) + t[cut_after(t, dl - want):])
                d -= dl
        else:
            d = F
            for pos in range(F, N + 1):
                if d - F >= P and d > L:
                    break
                c, _, t, dl = self.at(pos)
                if passes(c):
                    want = max(1, L - d + 1)
                    out.append(t if dl <= want else t[:cut_after(t, want)])
                d += dl
        return b"".join(out)

    def window_msg(self, n, ch):
        g = group(ch)
        m = self.matching_back(ch)
        if not m or self.F[g] == 0 or self.L[g] == 0:
            return None
        lo, hi = min(self.F[g], m[0]), min(self.L[g], m[0])
        pos = lo + n - 1
        if n < 1 or pos > hi:
            return None
        return self.at(pos)[2]


PIECES = [b"\\cff8800;", b"\\c00ff00;\\s000012;", b"\\cffffff;\\s000010;\\a1;", b"\\i7;", b"\\i12;", b"\\i123;",
          b"\\a9;", b"\\b000000;", b"\\x", b"\\i", "中文".encode("gb18030"), b"%s", b"%d", b"vesh"]


def random_text(rng):
    out = b""
    for _ in range(rng.randint(0, 8)):
        if rng.random() < 0.35:
            out += rng.choice(PIECES)
        else:
            out += bytes(rng.choice(b"abcdefghij klmnop") for _ in range(rng.randint(1, 70)))
    if rng.random() < 0.4:
        out = rng.choice([b"vesh", b"ann", b"bob"]) + b"\x02" + out
    return out


def main(argv):
    first, count = int(argv[1]), int(argv[2])
    for seed in range(first, first + (int(argv[3]) if len(argv) > 3 else 1)):
        print("run %d" % seed)
        run(random.Random(seed), count)
    return 0


def run(rng, count):
    cap = rng.choice([12, 40, 2000])
    chat = Chat(cap)
    print("cap %d" % cap)
    formats = [b"", b"%s: %s", b"\\cff0000;[%s] %s", b"%s%s%s %d %%", b"x" * 140]
    script = [("style", ch, rng.choice(formats)) for ch in CHANNELS[1:]]
    direction = False
    for _ in range(count):
        # Most lines and pages go to one channel of each group, so that
        # windows have lines to move over.
        ch = rng.choice(CHANNELS + [0, 5, 5, 0, -3])
        r = rng.random()
        if script:
            _, ch, fmt = script.pop()
            print("style %d %s" % (ch, fmt.hex() or "-"))
            chat.style(ch, fmt)
        elif r < 0.55:
            text = random_text(rng)
            print("local %d %s" % (ch, text.hex() or "-"))
            chat.local(ch, text)
        elif r < 0.6:
            fmt = rng.choice(formats)
            print("style %d %s" % (ch, fmt.hex() or "-"))
            chat.style(ch, fmt)
        elif r < 0.63:
            on = rng.random() < 0.7
            print("switch %d %d" % (ch, on))
            chat.switch(ch, on)
        elif r < 0.67:
            w, p, s = 50, rng.randint(-1, 9), rng.randint(-1, 7)
            print("setpage %d %d %d %d" % (w, p, s, ch))
            chat.setpage(w, p, s, ch)
        elif r < 0.7:
            print("toend %d" % ch)
            chat.last_page(ch)
        elif r < 0.97:
            if rng.random() < 0.3:
                direction = not direction
            down = direction
            print("page %d %d" % (down, ch))
            chat.page(down, ch)
        else:
            everything = rng.random() < 0.3
            print("clear %d %d" % (ch, everything))
            chat.clear(ch, everything)
        pages = [chat.page_text(c).hex() or "-" for c in (0, 5, -5)]
        msg = chat.window_msg(1, 0)
        print("= %d %d %d %d %d %s %s" % (chat.F[0], chat.L[0], chat.F[1], chat.L[1], chat.n(), " ".join(pages),
                                          "-" if msg is None else (msg.hex() or "-")))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
