#!/usr/bin/env python3
"""Plays the same Go games on our board (through tools/go_probe) and on GNU Go
(GTP mode) and compares them after every move: the stones, the captures and
whether each point is a legal move for the side to move. Self-play games let
GNU Go choose the moves and end with two passes; there GNU Go's dead stones
are marked on our board and our area count is compared with GNU Go's score
under Chinese rules. Random games pick moves that both call legal.

One difference is known and allowed: our board keeps the ko point across
passes, so after a pass the immediate retake of a ko stays refused where GNU
Go allows it.

Exit status 0 when everything agreed; the first disagreement is printed."""
import argparse
import json
import random
import shutil
import subprocess
import sys

LETTERS = "ABCDEFGHJKLMNOPQRST"
# Handicap points in the order the board fills them; the centre comes with
# an odd count.
HANDICAP = {
    19: [(4, 4), (16, 16), (4, 16), (16, 4), (10, 4), (10, 16), (4, 10), (16, 10)],
    13: [(4, 4), (10, 10), (4, 10), (10, 4), (7, 4), (7, 10), (4, 7), (10, 7)],
}


class Mismatch(Exception):
    pass


class Engine:
    def __init__(self, argv):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def close(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        self.p.wait(timeout=30)


class Gtp(Engine):
    def cmd(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        out = []
        while True:
            row = self.p.stdout.readline()
            if row == "":
                raise Mismatch("gnugo ended while answering " + line)
            row = row.rstrip("\n")
            if row == "" and out:
                break
            if row == "" and not out:
                continue
            out.append(row)
        text = "\n".join(out)
        if text.startswith("?"):
            return False, text[1:].strip()
        return True, text[1:].strip()

    def must(self, line):
        ok, text = self.cmd(line)
        if not ok:
            raise Mismatch("gnugo refused %r: %s" % (line, text))
        return text


class Probe(Engine):
    def cmd(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        row = self.p.stdout.readline()
        if row == "":
            raise Mismatch("the probe ended while answering " + line)
        return row.strip()


def vertex(r, c):
    return "%s%d" % (LETTERS[c - 1], r)


def parse_vertex(v):
    v = v.strip().upper()
    if v == "PASS":
        return None
    return int(v[1:]), LETTERS.index(v[0]) + 1


def colour(side):
    return "black" if side == 1 else "white"


class Game:
    def __init__(self, gnugo, probe, lines, handicap, komi, log):
        self.g, self.p, self.lines, self.handicap, self.komi, self.log = gnugo, probe, lines, handicap, komi, log
        self.g.must("boardsize %d" % lines)
        self.g.must("clear_board")
        self.g.must("komi %s" % komi)
        self.p.cmd("new %d %d" % (lines, handicap))
        if handicap > 1:
            pts = HANDICAP[lines][: handicap // 2 * 2]
            if handicap % 2:
                centre = (lines + 1) // 2
                pts = pts + [(centre, centre)]
            self.g.must("set_free_handicap " + " ".join(vertex(r, c) for r, c in pts))
        self.side = 2 if handicap > 1 else 1
        self.passes_since_capture = 0
        self.moves = []
        self.compare("start")

    def our_board(self):
        cells = self.p.cmd("board")
        black, white = set(), set()
        for i, ch in enumerate(cells):
            r, c = i // self.lines + 1, i % self.lines + 1
            if ch == "1":
                black.add((r, c))
            elif ch == "2":
                white.add((r, c))
        return black, white

    def their_stones(self, who):
        text = self.g.must("list_stones " + who)
        return {parse_vertex(v) for v in text.split()} if text else set()

    def legal_sets(self):
        ours = set()
        text = self.p.cmd("legal")
        for item in text.split():
            r, c = item.split(",")
            ours.add((int(r), int(c)))
        text = self.g.must("all_legal " + colour(self.side))
        theirs = {parse_vertex(v) for v in text.split()} if text else set()
        theirs.discard(None)
        return ours, theirs

    def compare(self, where):
        side = int(self.p.cmd("side"))
        if side != self.side:
            raise Mismatch("%s: our side to move is %d, expected %d" % (where, side, self.side))
        black, white = self.our_board()
        if black != self.their_stones("black") or white != self.their_stones("white"):
            raise Mismatch("%s: stones differ\nours black %s\nours white %s\ngnugo black %s\ngnugo white %s" % (
                where, sorted(black), sorted(white), sorted(self.their_stones("black")),
                sorted(self.their_stones("white"))))
        ours, theirs = self.legal_sets()
        if ours != theirs:
            extra_theirs = theirs - ours
            allowed = set()
            if self.moves and self.moves[-1] is None:
                kr, kc = map(int, self.p.cmd("ko").split())
                if kr:
                    allowed = {(kr + dr, kc + dc) for dr, dc in ((0, 1), (0, -1), (1, 0), (-1, 0))}
            if ours - theirs or not extra_theirs <= allowed:
                raise Mismatch("%s: legal points differ\nonly ours %s\nonly gnugo %s" % (
                    where, sorted(ours - theirs), sorted(extra_theirs)))
            self.log.append("%s: ko retake after a pass refused by us, allowed by gnugo" % where)
        return ours & theirs

    def play(self, move, by_gnugo=False):
        """move is (r, c) or None for a pass"""
        who = colour(self.side)
        before_black, before_white = self.our_board()
        if move is None:
            res = self.p.cmd("play pass")
            if not by_gnugo:
                self.g.must("play %s pass" % who)
        else:
            res = self.p.cmd("play %d %d" % move)
            if not by_gnugo:
                self.g.must("play %s %s" % (who, vertex(*move)))
        if res != "0":
            raise Mismatch("move %d %s %s: our board answered %s, gnugo played it" % (
                len(self.moves) + 1, who, move, res))
        self.moves.append(move)
        black, white = self.our_board()
        taken = len(before_white - white) if self.side == 1 else len(before_black - black)
        self.captures = getattr(self, "captures", {1: 0, 2: 0})
        self.captures[self.side] += taken
        theirs = int(self.g.must("captures " + who))
        if theirs != self.captures[self.side]:
            raise Mismatch("move %d: %s has captured %d with us, %d with gnugo" % (
                len(self.moves), who, self.captures[self.side], theirs))
        self.side = 3 - self.side
        return self.compare("move %d (%s %s)" % (len(self.moves), who, "pass" if move is None else vertex(*move)))

    def score(self):
        dead = self.g.must("final_status_list dead")
        for v in dead.split():
            r, c = parse_vertex(v)
            black, _ = self.our_board()
            self.p.cmd("set %d %d %d" % (r, c, 5 if (r, c) in black else 6))
        b, w, _, _ = map(int, self.p.cmd("count 0").split())
        text = self.g.must("final_score")
        if text == "0":
            theirs = 0.0
        else:
            sign = 1 if text[0] == "B" else -1
            theirs = sign * float(text[2:])
        # Chinese counting: area difference less komi; a handicap game gives
        # white one point per handicap stone (as our count does).
        ours = b - w - self.komi - (self.handicap if self.handicap > 1 else 0)
        if abs(ours - theirs) > 1e-6:
            raise Mismatch("score differs: ours black %d white %d -> %+.1f, gnugo %s (dead %s)" % (
                b, w, ours, text, dead))
        return b, w, text


def ko_after_passes(gnugo, probe, log):
    """A ko taken, then two passes: the one rule where the two differ."""
    game = Game(gnugo, probe, 19, 0, 0, log)
    for move in [(4, 5), (4, 6), (6, 5), (6, 6), (5, 4), (5, 7), (1, 1), (5, 5), (5, 6), None, None]:
        game.play(move)
    if not any("ko retake after a pass" in line for line in log):
        raise Mismatch("the ko after two passes was not seen")


def self_play(gnugo, probe, lines, handicap, komi, max_moves, log, replay=None):
    """GNU Go chooses each move; or, with replay (its moves of an earlier
    self-play game, "pass" for a pass), they are played on both boards as
    given, which spares most of the run: choosing a move is nearly all of
    GNU Go's work here."""
    game = Game(gnugo, probe, lines, handicap, komi, log)
    passes = 0
    while len(game.moves) < max_moves and passes < 2:
        if replay is not None:
            if len(game.moves) >= len(replay):
                raise Mismatch("the recorded game %dx%d handicap %d ends before two passes" % (
                    lines, lines, handicap))
            move = parse_vertex(replay[len(game.moves)])
            game.play(move)
        else:
            v = gnugo.must("genmove " + colour(game.side))
            move = parse_vertex(v) if v.upper() != "RESIGN" else None
            game.play(move, by_gnugo=True)
        passes = passes + 1 if move is None else 0
    b, w, text = game.score()
    log.append("self-play %dx%d handicap %d: %d moves, area black %d white %d, gnugo %s" % (
        lines, lines, handicap, len(game.moves), b, w, text))
    return ["pass" if m is None else vertex(*m) for m in game.moves]


def random_game(gnugo, probe, lines, handicap, moves, rng, log):
    game = Game(gnugo, probe, lines, handicap, 0, log)
    legal = game.compare("start")
    for _ in range(moves):
        if not legal or rng.random() < 0.04:
            move = None
        else:
            move = rng.choice(sorted(legal))
        legal = game.play(move)
    log.append("random %dx%d handicap %d: %d moves, captures black %d white %d" % (
        lines, lines, handicap, len(game.moves), game.captures[1], game.captures[2]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--gnugo", default=shutil.which("gnugo") or "/usr/games/gnugo")
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--random-games", type=int, default=6)
    ap.add_argument("--random-moves", type=int, default=0, help="moves per random game; 0: 600 on 19 lines, 350 on 13")
    ap.add_argument("--self-play", default="19:0,19:3,13:0,13:2")
    ap.add_argument("--replay", help="JSON file of recorded self-play games to play instead of asking GNU Go for "
                    "each move (games it does not hold are played live)")
    ap.add_argument("--record", help="write the self-play games' moves to this JSON file")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    gnugo = Gtp([args.gnugo, "--mode", "gtp", "--chinese-rules", "--level", "0", "--seed", str(args.seed)])
    probe = Probe([args.probe])
    log = []
    try:
        ko_after_passes(gnugo, probe, log)
        recorded = {}
        if args.replay:
            with open(args.replay, encoding="utf-8") as f:
                recorded = json.load(f)
        played = {}
        for item in filter(None, args.self_play.split(",")):
            lines, handicap = map(int, item.split(":"))
            played[item] = self_play(gnugo, probe, lines, handicap, 5.5 if handicap == 0 else 0.0, 600, log,
                                     recorded.get(item))
        if args.record:
            with open(args.record, "w", encoding="utf-8") as f:
                f.write("{\n" + ",\n".join("%s: %s" % (json.dumps(k), json.dumps(v)) for k, v in played.items())
                        + "\n}\n")
        for i in range(args.random_games):
            lines = 19 if i % 2 == 0 else 13
            handicap = [0, 2, 0, 5, 1, 9][i % 6] if lines == 19 else [0, 3, 0][i % 3]
            moves = args.random_moves or (600 if lines == 19 else 350)
            random_game(gnugo, probe, lines, handicap, moves, rng, log)
    except Mismatch as e:
        print("\n".join(log))
        print("MISMATCH: %s" % e)
        return 1
    finally:
        # Both end when their input closes.
        probe.close()
        gnugo.close()
    print("\n".join(log))
    print("all games agreed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
