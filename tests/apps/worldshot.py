"""Pixels of a frame the world game's window saved (vokgame --screenshot,
a BMP), for the world tests' checks of what a player sees."""
import struct

# The world game's camera stands 70 behind the own actor (ax, 0, az) and 10
# up, looking down -z with a 50 degree field on 640x480: a point (x, y, z)
# is seen at 320 + (x - ax) * F / (70 + az - z), 240 - (y - 10) * F / (70 +
# az - z).
F = 514.7


class Frame:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        assert self.data[:2] == b"BM", "not a BMP"
        self.start, = struct.unpack_from("<I", self.data, 10)
        self.width, self.height, _, bits = struct.unpack_from("<iiHH", self.data, 18)
        self.step = bits // 8
        self.row = (self.width * self.step + 3) & ~3

    def px(self, x, y):
        """(r, g, b) at column x, row y from the top."""
        at = self.start + (self.height - 1 - y if self.height > 0 else y) * self.row + x * self.step
        b, g, r = self.data[at:at + 3]
        return r, g, b

    def own_near(self, cx, cy):
        """Whether the own actor's crate shows within 12 pixels of (cx, cy):
        its blue (well above red and green) and its gold frame (red above
        green above blue, redder than the sand of the paths)."""
        near = [self.px(x, y) for y in range(cy - 12, cy + 13) for x in range(cx - 12, cx + 13)]
        blue = any(b > 120 and b > r + 60 and b > g + 30 for r, g, b in near)
        gold = any(r > 150 and r > g + 25 and g > b + 60 for r, g, b in near)
        return blue and gold

    def crate_near(self, cx, cy):
        """Whether crate wood (red well above green, darker than the sand of
        the paths) shows within 4 pixels of (cx, cy)."""
        return any(r > g + 25 and g > b and r < 190
                   for y in range(cy - 4, cy + 5) for x in range(cx - 4, cx + 5) for r, g, b in [self.px(x, y)])

    def other_near(self, cx, cy):
        """Whether another player's purple walker (blue and red well above
        green, unlike the crates' wood, the grass and the sky) shows within 4
        pixels of (cx, cy)."""
        return any(b > g + 60 and r > g + 30
                   for y in range(cy - 4, cy + 5) for x in range(cx - 4, cx + 5) for r, g, b in [self.px(x, y)])
