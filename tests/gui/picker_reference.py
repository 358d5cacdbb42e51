"""picker_reference.py: where the game picker puts its tiles, written from
the picker's layout rules (not from the program's code), for the
end-to-end cases of drive.py.

The window is W x H pixels on a display of one pixel a point; the UI scale s
follows a 992 x 768 reference between 1 and 4, the font is 15 s pixels and
ImGui's scroll bar 14 pixels scaled down to a whole pixel.
"""
import math
import os
import re
import xml.etree.ElementTree as ET

SYSTEMS = {"model1": "Model 1", "model2": "Model 2", "model2a": "Model 2", "model2b": "Model 2",
           "model2c": "Model 2", "model3": "Model 3"}


def launchable_sets(games_xml, rom_folder):
    """(set, title, system) of every archive in the folder the database
    knows, sorted by title as the list is."""
    games = {}
    for game in ET.parse(games_xml).getroot().iter("game"):
        board = game.get("board", "")
        if board in SYSTEMS:
            games[game.get("name")] = (game.findtext("title", ""), SYSTEMS[board])
    out = []
    for name in os.listdir(rom_folder):
        stem, ext = os.path.splitext(name)
        if ext.lower() in (".zip", ".7z") and stem.lower() in games:
            title, system = games[stem.lower()]
            out.append((stem.lower(), title, system))
    return sorted(out, key=lambda e: e[1])


def display_order(entries, search="", system="All"):
    """The entries that pass, grouped by system when every system shows."""
    needle = search.lower()
    passing = [e for e in entries if (system == "All" or e[2] == system) and
               (not needle or needle in (e[1] + " " + e[0]).lower())]
    if system == "All":
        passing = sorted(passing, key=lambda e: e[2].encode())
    return passing


class Layout:
    def __init__(self, width, height):
        s = min(max(min(width / 992.0, height / 768.0), 1.0), 4.0)
        self.s = s
        F = 15 * s
        S = round(0.86 * F)
        self.L = 18 * s
        T = 18 * s
        self.B0 = T + 54 * s
        self.B1 = height - 36 * s
        P = math.floor(min(max(0.3 * width, 240 * s), 380 * s))
        G = width - 36 * s - P - 14 * s
        U = G - math.floor(14 * s) - 8 * s
        c = 2
        for n in range(8, 2, -1):
            if (U - (n - 1) * 12 * s) / n >= 132 * s:
                c = n
                break
        self.columns = c
        self.w = math.floor((U - (c - 1) * 12 * s) / c)
        self.h = math.floor(1.15 * self.w)
        self.H = self.h + round(2 * S + 14 * s)
        self.band = 6 * s + 0.82 * S

    def tiles(self, order, grouped=True):
        """(entry, col, row, x, y) in display order, x and y in the grid."""
        s, c, H = self.s, self.columns, self.H
        col = row = 0
        y = 0.0
        group = None
        out = []
        for e in order:
            if grouped and e[2] != group:
                if col > 0:
                    y += H + 12 * s
                    row += 1
                if out:
                    y += 8 * s
                col = 0
                y += 26 * s
                group = e[2]
            if col == c:
                row += 1
                y += H + 12 * s
                col = 0
            out.append((e, col, row, col * (self.w + 12 * s), y))
            col += 1
        return out

    def art_centre(self, x, y):
        """The screen pixel at the middle of a tile's picture area (grid
        scrolled to its top)."""
        s = self.s
        qx = self.L + 4 * s + x
        qy = self.B0 + 4 * s + y
        x0, y0 = qx + 1.5 * s, qy + 1.5 * s
        x1, y1 = qx + self.w - 1.5 * s, qy + self.H - self.band
        return int((x0 + x1) / 2), int((y0 + y1) / 2)


def move(tiles, position, across, down):
    """Left/Right then Up/Down: the row above or below at the largest column
    not right of the current one."""
    p = min(max(position + across, 0), len(tiles) - 1)
    if down:
        row, col = tiles[p][2] + down, tiles[p][1]
        target = None
        for i, t in enumerate(tiles):
            if t[2] == row and (target is None or t[1] <= col):
                target = i
        if target is not None:
            p = target
    return p


def first_kept_picture(server_fixture, name):
    """The kind of the first picture the scraper keeps for a set, or None."""
    if name not in server_fixture.FULL:
        return None
    for kind in server_fixture.FULL[name]["pictures"]:
        if (name, kind) not in server_fixture.REFUSED:
            return kind
    return None


def count_line(log):
    m = re.search(r"game picker: (\d+) launchable set\(s\)", log)
    return int(m.group(1)) if m else None
