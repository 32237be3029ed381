#!/usr/bin/env python3
# The pixel poster tile library: every label's 8 x 8 motif, drawn by rules
# per category, written as the script-module text embedded in
# library_text.cpp. Usage: tiles.py library_text.cpp
import json, math, re
cats = [
("Dither", ["Bayer Dither%02d" % i for i in range(1,17)] + ["Office Dither%02d" % n for n in (5,10,20,25,30,40,50,60,70,75,80,90)]),
("Dots", "Pixel, Pixel Mini, Glisten, Fairy Ring, Noise, Confetti, Static, Diamond Speckled, Confetti Large".split(", ")),
("Dashes", "Horizontal Dense Trellis, Horizontal Dash, Horizontal Dash Mini, Vertical Dash, Dexter Dash, Dexter Sparse Dash, Sinister Dash, Sinister Sparse Dash, Alternating Dash, Alternating Dash Double, Alternating Dash Mini".split(", ")),
("Lines", [ (D + s) for D in ("Horizontal","Vertical") for s in ("", " Medium", " Bold", " Sparse", " Sparse Medium", " Sparse Bold", " Sparse Extra Bold", " Sparse Ultra Bold", " Stripes", " Pinstripe", " Pinstripe Medium", " Dense", " Dense Line Dot", " Dense Line Dash", " Light")] +
          [ (D + s) for D in ("Dexter","Sinister") for s in ("", " Medium", " Bold", " Sparse", " Sparse Medium", " Sparse Bold", " Sparse Extra Bold", " Sparse Ultra Bold", " Stripes", " Pinstripe", " Pinstripe Medium", " Steep", " Steep Medium", " Shallow", " Shallow Medium")]),
("Waves", "Ripple Light, Ripple, Wave, Tidal Light, Tidal Semi Light, Tidal, Tidal Medium, Oceanic Light, Oceanic, Zigzag Mini, Zigzag Mini Medium, Zigzag, Zigzag Medium, Zigzag Bold, Zigzag Bold Shaded, Zigzag Extra Bold, Zigzag Pinstripe, Zigzag Steep, Dentilly, Dentilly Mini, Urdy, Urdy Mini, Embattled Grady, Embattled, Embattled Mini, Potenty, Potenty Mini, Serpentine, Rising, Rise And Fall, Double Helix".split(", ")),
("Grid", "Grid Light, Grid Light Dot, Grid, Grid Medium, Grid Bold, Grid Mini Light, Grid Mini, Grid Mini Medium, Grid Dense, Grid Diagonal Light, Grid Diagonal, Grid Diagonal Medium, Grid Diagonal Mini, Honeycomb, Trapezoid".split(", ")),
("Checked", "Check Micro, Check Mini, Check, Check Shaded, Check Box, Check Square, Check Horizontal Mini, Check Horizontal, Check Vertical Mini, Check Vertical, Diamond, Diamond Shaded, Diamond Lined, Diamond Bold, Check Diagonal Mini, Check Diagonal, Check Diagonal Shaded, Ternary Mini, Ternary, Ternary Vertical Mini, Ternary Vertical, Gyron, Triangle Mini, Triangle, Triangle Shaded, Chevron Check Mini, Chevron Check Dense, Chevron Check".split(", ")),
("Rectilinear", "Square Micro, Square Micro Offset, Square Mini Highlight, Square Mini, Square Mini Offset, Square Mini Solid, Square Mini Solid Offset, Billet Mini Highlight, Billet Mini, Billet Vertical Mini, Square, Square Solid, Square Shaded, Square Large, Square Large Medium, Square Large Solid, Square Large Shaded, Square XL, Square XL Medium, Square XL Solid, Square XL Shaded, Rectangle, Rectangle Solid, Rectangle Large, Rectangle Large Medium, Rectangle Large Solid, Billet, Billet Solid, Billet Shaded, Billet Vertical, Billet Vertical Solid, Billet Vertical Shaded, Waffle, Tile, Tile Shaded, Illuminated, Block, Block Pyramid".split(", ")),
("Radial", "Nebula, Pinwheel, Pivot, Fylfot, Rotary, Nova, Swirl, Swarm, Encircled, Spokes, Cartwheel, Cartwheel Bold, Cartwheel Extra Bold".split(", ")),
("Round", "Annulet Small, Annulet Small Duo, Annulet Small Quad, Roundel Small Duo, Roundel Small, Annulet, Annulet Co Annulet, Annulet Co Annulet Square, Annulet Co Annulet XL, Roundel Co Annulet XL, Roundel Co Annulet, Roundel Co Roundel, Roundel, Ball, Annulet Large, Annulet Large Medium, Annulet Large Bold, Roundel Large, Ball Large, Spheres, Annulet XXL, Bubble, Roundel XXL, Ball XXL, Annulet XXXL, Annulet XXXL Medium, Annulet XXXL Bold, Annulet XXXL Extra Bold, Roundel XXXL, Truchet Dexter, Truchet Sinister".split(", ")),
("Woven", "Interlinked, Weave Dense, Weave, Weave Medium, Weave Bold, Net, Wicker, Laced, Square Basket, Puppytooth, Houndstooth, Gingham, Plaid, Tartan".split(", ")),
("Architecture", "Brick Dense, Brick Narrow, Brick Wide, Brick, Brick Aged, Brick Pointed, Brick Shaded, Brick Relief, Brick Sparse, Brick Sparse Shaded, Brick Highlights, Mortar, Mortar Light, Mortar Aged, Brick Vertical, Brick Sinister, Brick Sinister Rounded, Brick Sinister Mini, Brick Mini, Brick Mini Damage, Brick Mini Ruins, Stone Wall, Quarry Wall, Stone Block, Flagstone, Paving Stones, Shingle, Roof Tiles, Archway, Window, Planks, Picket, House, House Mini".split(", ")),
("Nature", "Scales Sparse, Scales, Scallop, Scales Large Dexter, Scales Large Sinister, Papillon, Loam, Sand, Patch, Divot, Grass, Grass Mini, Field, Field Sparse, Pasture, Daisies, Tuffet, Shrub, Sprout, Crop, Bush, Leaves, Overgrowth, Thicket, Tree, Rocks, Mounds, Skull, Skull Large, Skull XL, Boulder Cracked, Bamboo".split(", ")),
("Symbols", "Love, Heart, Heart Solid, Heart Mini, Quaver, Quaver Mini, Anchor, Crossbones, Octothorp, Cross, Cross Mini, Atto, Amongi, Invading Bug, Invading Crab, Invading Squid".split(", ")),
("Other", "Chain, Chain Large, Rosette, Snowflake, Festive, Yuletide".split(", ")),
]
counts = {"Dither":28,"Dots":9,"Dashes":11,"Lines":60,"Waves":31,"Grid":15,"Checked":28,"Rectilinear":38,"Radial":13,"Round":31,"Woven":14,"Architecture":34,"Nature":32,"Symbols":16,"Other":6}
for c, l in cats: assert len(l) == counts[c], (c, len(l))

def rows_of(f):
    return [sum(1 << (7 - x) for x in range(8) if f(x, y)) for y in range(8)]

B4 = [[0,8,2,10],[12,4,14,6],[3,11,1,9],[15,7,13,5]]
def bayer4(n): return rows_of(lambda x, y: B4[y % 4][3 - x % 4] < n)
def b8(x, y):
    v = 0
    for bit in range(3):
        mx, my = (x >> bit) & 1, (y >> bit) & 1
        v = v * 4 + [[0,2],[3,1]][my][mx]
    return v
def office(n):
    if n == 5: return [0,4,0,0,0,64,0,0]
    if n == 90: return [255,223,255,255,255,253,255,255]
    k = round(n * 64 / 100)
    return rows_of(lambda x, y: b8(x, y) < k)

def weight(label):
    w = 1
    if "Medium" in label: w = 2
    if "Bold" in label: w = 3
    if "Extra Bold" in label: w = 4
    if "Ultra Bold" in label: w = 5
    return w

def lines(label):
    w = weight(label)
    period = 4 if ("Sparse" not in label) else 8
    if "Dense" in label: period = 2
    if "Stripes" in label: period, w = 4, 2
    if "Pinstripe" in label: period = 8; w = 1 if "Medium" not in label else 2
    if "Light" in label: period = 4
    def on(t, s):
        return (t % period) < min(w, period - 1)
    if label.startswith("Horizontal") or label.startswith("Vertical"):
        vert = label.startswith("Vertical")
        def f(x, y):
            t, s = (x, y) if vert else (y, x)
            if "Line Dot" in label and t % period == 1: return s % 2 == 0
            if "Line Dash" in label and t % period == 1: return s % 4 < 2
            if "Light" in label: return t % period == 0 and s % 2 == 0
            return on(t, s)
        return rows_of(f)
    dex = label.startswith("Dexter")
    k = 2 if "Steep" in label else 1
    j = 2 if "Shallow" in label else 1
    def f(x, y):
        xx = x if not dex else 7 - x
        t = (xx * k + y * j) if (k > 1 or j > 1) else xx + y
        return on(t, 0)
    return rows_of(f)

def dashes(label):
    if "Trellis" in label: return rows_of(lambda x, y: y % 2 == 0 and (x + (y // 2) * 2) % 4 < 3)
    if "Horizontal" in label:
        n = 2 if "Mini" in label else 4
        return rows_of(lambda x, y: y % 4 == 0 and (x + (y // 4) * n) % (2 * n) < n)
    if "Vertical" in label: return rows_of(lambda x, y: x % 4 == 0 and (y + (x // 4) * 2) % 8 < 4)
    if "Dexter" in label or "Sinister" in label:
        sp = 8 if "Sparse" in label else 4
        dex = "Dexter" in label
        return rows_of(lambda x, y: ((7 - x if dex else x) + y) % sp == 0 and y % 4 < 2)
    n = 1 if "Mini" in label else 2
    dbl = "Double" in label
    return rows_of(lambda x, y: (y % 4 == 0 and x % 4 < 2 * n) or ((y % 4 == 2 or (dbl and y % 4 == 3)) and (x + 2) % 4 < 2 * n) and x % 8 < 6)

def waves(label, i):
    amp = 1 if ("Mini" in label or "Light" in label) else 2
    w = weight(label)
    if "Zigzag" in label:
        per = 4 if "Mini" in label else 8
        if "Steep" in label: amp = 3
        def f(x, y):
            tri = abs((x % per) - per // 2) * (2 * amp) // max(1, per // 2)
            line = tri // 2
            d = (y - line) % 8
            if "Shaded" in label and d == 4: return x % 2 == 0
            if "Pinstripe" in label: return d == 0
            return d < w
        return rows_of(f)
    if label.startswith("Dentilly") or label.startswith("Embattled") or label.startswith("Potenty") or label.startswith("Urdy"):
        per = 4 if "Mini" in label else 8
        def f(x, y):
            step = (x % per) < per // 2
            top = 2 if step else 4
            if label.startswith("Dentilly"): top = 2 + abs((x % per) - per // 2) // 2
            if label.startswith("Urdy"): top = 3 - (1 if (x % per) in (0, per - 1) else 0) + (1 if (x % per) == per // 2 else 0)
            if label.startswith("Potenty") and (x % per) == per // 2: top = 1
            if "Grady" in label: top = 1 + (x % per) // 2
            return y == top % 8 or (y > top and y < top + 1 + (w > 1))
        return rows_of(f)
    def f(x, y):
        phase = i * 0.7
        per = 8
        if "Double Helix" in label:
            a = 3.5 + 3 * math.sin(2 * math.pi * x / per)
            b = 3.5 - 3 * math.sin(2 * math.pi * x / per)
            return abs(y - a) < 0.8 or abs(y - b) < 0.8
        if "Rising" in label: c = (x * 0.5 + 1.5 * math.sin(x)) % 8
        elif "Rise And Fall" in label: c = 3.5 + 3 * math.sin(2 * math.pi * x / 16)
        else: c = 3.5 + amp * math.sin(2 * math.pi * x / per + phase)
        d = min(abs(y - c), 8 - abs(y - c)) if "Serpentine" not in label else abs(y - c)
        lim = 0.6 + 0.5 * (w - 1)
        if "Oceanic" in label or "Tidal" in label: lim += 0.4
        return d < lim
    return rows_of(f)

def grid(label):
    per = 4 if "Mini" in label else 8
    if "Dense" in label: per = 2 if "Mini" in label else 3
    w = weight(label)
    if "Diagonal" in label:
        per = 4 if "Mini" in label else 8
        return rows_of(lambda x, y: (x + y) % per < w or (x - y) % per < w if "Light" not in label else ((x + y) % per == 0 or (x - y) % per == 0) and (x % 2 == 0))
    if "Honeycomb" in label: return [0x3c, 0x42, 0x81, 0x81, 0x81, 0x42, 0x3c, 0x18]
    if "Trapezoid" in label: return [0xff, 0x81, 0x42, 0x3c, 0xff, 0x18, 0x24, 0xc3]
    if "Dot" in label: return rows_of(lambda x, y: (x % per == 0 and y % 2 == 0) or (y % per == 0 and x % 2 == 0))
    if "Light" in label: return rows_of(lambda x, y: (x % per == 0 or y % per == 0) and (x + y) % 2 == 0)
    return rows_of(lambda x, y: x % per < w or y % per < w)

def checked(label, i):
    if label == "Diamond": return rows_of(lambda x, y: abs(x - 3.5) + abs(y - 3.5) <= 3.5)
    if label.startswith("Diamond"):
        w = weight(label)
        def f(x, y):
            d = abs(x - 3.5) + abs(y - 3.5)
            if "Shaded" in label: return d <= 3.5 and (x + y) % 2 == 0
            if "Lined" in label: return d <= 3.5 and y % 2 == 0
            return abs(d - 3) < w * 0.6
        return rows_of(f)
    if "Diagonal" in label:
        per = 2 if "Mini" in label else 4
        return rows_of(lambda x, y: ((x + y) // per + (x - y + 8) // per) % 2 == 0 and ("Shaded" not in label or (x % 2 == y % 2)))
    if label.startswith("Ternary"):
        per = 3 if "Mini" in label else 6
        v = "Vertical" in label
        return rows_of(lambda x, y: ((x if v else y) % per) < per // 3 or (((y if v else x) // 2) % 3 == 0 and (x if v else y) % per < 2 * per // 3))
    if label == "Gyron": return rows_of(lambda x, y: (x < 4) == (y < 4) and (x % 4) >= (y % 4) or (x >= 4) != (y < 4) and (x % 4) < (y % 4))
    if label.startswith("Triangle"):
        per = 4 if "Mini" in label else 8
        return rows_of(lambda x, y: (x % per) <= (y % per) and ("Shaded" not in label or (x + y) % 2 == 0))
    if label.startswith("Chevron"):
        per = 4 if "Mini" in label else 8
        return rows_of(lambda x, y: ((y + abs(x % per - per // 2)) // (2 if "Dense" in label else 4)) % 2 == 0)
    per = {"Check Micro": 1, "Check Mini": 2}.get(label, 4)
    if "Horizontal" in label: return rows_of(lambda x, y: ((x // 2) + (y // (2 if "Mini" in label else 4))) % 2 == 0)
    if "Vertical" in label: return rows_of(lambda x, y: ((y // 2) + (x // (2 if "Mini" in label else 4))) % 2 == 0)
    def f(x, y):
        c = ((x // per) + (y // per)) % 2 == 0
        if "Shaded" in label and not c: return (x + y) % 2 == 0
        if "Box" in label: return c and (x % 4 in (0, 3) or y % 4 in (0, 3))
        if "Square" in label: return c and not (x % 4 in (1, 2) and y % 4 in (1, 2))
        return c
    return rows_of(f)

def rect(label):
    size = 2
    if "Micro" in label: size = 1
    if "Mini" in label: size = 2
    if label in ("Square", "Square Solid", "Square Shaded", "Rectangle", "Rectangle Solid"): size = 4
    if "Large" in label: size = 5
    if "XL" in label: size = 6
    w, h = size, size
    if "Billet" in label or "Rectangle" in label: w, h = size + 2 if "Vertical" not in label else size, size if "Vertical" not in label else size + 2
    w, h = min(w, 7), min(h, 7)
    off = "Offset" in label
    solid = "Solid" in label or label == "Block"
    def f(x, y):
        per = 4 if max(w, h) <= 2 else 8
        xx, yy = x % per, y % per
        if off and (y // per) % 2 == 1: xx = (x + per // 2) % per
        if label == "Waffle": return x % 4 == 0 or y % 4 == 0 or (x % 4 == 2 and y % 4 == 2)
        if label.startswith("Tile"): return (x % 4 == 3 or y % 4 == 3) or ("Shaded" in label and (x + y) % 2 == 0)
        if label == "Illuminated": return (x in (0, 7) or y in (0, 7)) or (2 <= x <= 5 and 2 <= y <= 5 and (x + y) % 2 == 0)
        if label == "Block Pyramid": return abs(x - 3.5) < (y + 1) / 2 and y % 2 == 0
        if label == "Block": return x < 6 and y < 6
        inside = xx < w and yy < h
        edge = inside and (xx in (0, w - 1) or yy in (0, h - 1))
        if solid: return inside
        if "Shaded" in label: return edge or (inside and (xx + yy) % 2 == 0)
        if "Highlight" in label: return edge and not (xx == w - 1 or yy == h - 1) or (inside and xx == 1 and yy == 1)
        if "Medium" in label: return inside and (xx in (0, 1, w - 1) or yy in (0, 1, h - 1))
        return edge
    return rows_of(f)

def radial(label, i):
    def f(x, y):
        dx, dy = x - 3.5, y - 3.5
        r = math.hypot(dx, dy); a = math.atan2(dy, dx)
        if label == "Nebula": return (int(r * 3 + a * 2) % 3 == 0) and r < 4
        if label in ("Pinwheel", "Rotary", "Swirl"): return math.sin(a * (2 if label != "Swirl" else 3) + r * (0.8 if label == "Swirl" else 0.0)) > 0.3 and r < 4
        if label in ("Pivot", "Fylfot"): return (abs(dx) < 1 or abs(dy) < 1) and r < 3.6 or (label == "Fylfot" and ((x == 7 and y < 4) or (y == 7 and x > 3) or (x == 0 and y > 3) or (y == 0 and x < 4)))
        if label == "Nova": return abs(dx) < 0.6 or abs(dy) < 0.6 or abs(abs(dx) - abs(dy)) < 0.6
        if label == "Swarm": return (x * 5 + y * 3) % 7 == 0
        if label == "Encircled": return abs(r - 3) < 0.7 or r < 1
        if label == "Spokes": return (abs(dx) < 0.6 or abs(dy) < 0.6 or abs(abs(dx) - abs(dy)) < 0.6) and r > 1
        w = weight(label)
        return abs(r - 3.2) < 0.5 * w or (abs(dx) < 0.6 or abs(dy) < 0.6) and r < 3.5
    return rows_of(f)

def round_(label, i):
    rad = 1.6
    if "Small" in label: rad = 1.3
    if label in ("Annulet", "Roundel", "Ball", "Annulet Co Annulet", "Roundel Co Annulet", "Roundel Co Roundel", "Annulet Co Annulet Square"): rad = 2.6
    if "Large" in label: rad = 3.0
    if "XXL" in label: rad = 3.6
    if "XXXL" in label: rad = 4.2
    if "XL" in label and "XXL" not in label: rad = 3.4
    w = weight(label)
    duo, quad = "Duo" in label, "Quad" in label
    def f(x, y):
        if label.startswith("Truchet"):
            xx = x if label.endswith("Dexter") else 7 - x
            return abs(math.hypot(xx, y) - 4) < 0.7 or abs(math.hypot(xx - 8, y - 8) - 4) < 0.7
        if label in ("Spheres", "Bubble"):
            return abs(math.hypot(x % 4 - 1.5, y % 4 - 1.5) - 1.2) < 0.6 or (label == "Spheres" and x % 4 == 1 and y % 4 == 1)
        cx, cy = 3.5, 3.5
        if duo or quad or "Small" in label:
            cx, cy = 1.5 + 4 * (x // 4), 1.5 + 4 * (y // 4)
            if duo and (x // 4 + y // 4) % 2: return False
        r = math.hypot(x - cx, y - cy)
        if label.startswith("Roundel Co") or label.startswith("Annulet Co"):
            outer = abs(r - rad - 0.8) < 0.6 if label.startswith("Annulet Co") or "Annulet" in label.split("Co")[1] else r < rad + 1
            inner = abs(r - 1.2) < 0.6 if label.split(" Co ")[1].startswith("Annulet") and label.startswith("Annulet") else r < 1.2
            if label.endswith("Square"): return outer or (abs(x - 3.5) < 1.6 and abs(y - 3.5) < 1.6 and not (abs(x - 3.5) < 0.6 and abs(y - 3.5) < 0.6))
            return outer or inner
        if label.startswith("Roundel") : return r < rad
        if label.startswith("Ball"): return r < rad and not (abs(x - cx + 1) < 0.6 and abs(y - cy + 1) < 0.6)
        return abs(r - rad) < 0.45 + 0.4 * (w - 1)
    return rows_of(f)

def woven(label, i):
    def f(x, y):
        if label == "Interlinked": return abs(math.hypot(x % 4 - 1.5, y - 3.5) - 2) < 0.6
        if label.startswith("Weave"):
            per = 4 if "Dense" in label else 8
            w = weight(label)
            h = (x // (per // 2) + y // (per // 2)) % 2 == 0
            return ((y % (per // 2)) < w) if h else ((x % (per // 2)) < w)
        if label == "Net": return (x + y) % 4 == 0 or (x - y) % 4 == 0
        if label == "Wicker": return ((x + 2 * (y // 2)) % 4) < 2
        if label == "Laced": return (x % 4 == 0 and y % 2 == 0) or (y % 4 == 2 and x % 2 == 1)
        if label == "Square Basket": return (y % 4 < 3 and x < 4) if (y // 4) % 2 == 0 else (x % 4 < 3 and x >= 4)
        if label in ("Puppytooth", "Houndstooth"):
            per = 4 if label == "Puppytooth" else 8
            xx, yy = x % per, y % per; hp = per // 2
            return (xx < hp and yy < hp) or (xx >= hp and yy >= hp and xx - hp > yy - hp) or (xx < hp and yy >= hp and xx > yy - hp)
        if label == "Gingham": return (x % 4 < 2) or (y % 4 < 2) and (x + y) % 2 == 0
        if label == "Plaid": return x % 8 in (0, 1) or y % 8 in (0, 1) or (x % 8 == 4) or (y % 8 == 4 and x % 2 == 0)
        return x % 8 in (0, 3) or y % 8 in (0, 3) or ((x + y) % 2 == 0 and x % 8 < 2)
    return rows_of(f)

def arch(label, i):
    if label == "Brick": return [224,238,238,238,14,238,238,238]
    def f(x, y):
        if label.startswith("Brick"):
            hgt = 2 if ("Dense" in label or "Mini" in label) else 4
            wid = 4 if ("Narrow" in label or "Mini" in label) else 8
            if "Wide" in label: wid, hgt = 8, 4
            if "Vertical" in label: x, y = y, x
            row = y // hgt
            off = (wid // 2) * (row % 2)
            if "Sinister" in label: off = (row * 2) % wid
            mortar = y % hgt == hgt - 1 or (x + off) % wid == wid - 1
            if "Sparse" in label: mortar = y % hgt == hgt - 1 and (x + off) % wid < 2 or (x + off) % wid == wid - 1 and y % 2 == 0
            if "Shaded" in label: return mortar or (not mortar and (x + y) % 2 == 0 and (x + off) % wid < 2)
            if "Relief" in label: return mortar or (x + off) % wid == 0
            if "Highlights" in label: return mortar or ((x + off) % wid == 1 and y % hgt == 0)
            if "Aged" in label or "Damage" in label or "Ruins" in label: return mortar and (x * 7 + y * 3) % 5 != 0
            if "Pointed" in label: return mortar or ((x + off) % wid == wid // 2 and y % hgt == 0)
            return not mortar if "Rounded" in label and False else mortar
        if label.startswith("Mortar"): return (y % 4 == 3 or (x + 4 * ((y // 4) % 2)) % 8 == 7) and not (label != "Mortar" and (x + y) % 3 == 0)
        if label in ("Stone Wall", "Quarry Wall", "Stone Block", "Flagstone", "Paving Stones"):
            k = {"Stone Wall": 3, "Quarry Wall": 5, "Stone Block": 4, "Flagstone": 6, "Paving Stones": 2}[label]
            return y in (0, 3 + (k % 2), 6) or x == (k + 3 * (y // 3)) % 8
        if label in ("Shingle", "Roof Tiles"): return y % 4 == 3 or (abs((x + 2 * ((y // 4) % 2)) % 4 - 1.5) > 1.4 and y % 4 > 0)
        if label == "Archway": return y == 7 or x in (0, 7) or (y < 4 and abs(math.hypot(x - 3.5, y - 4) - 3.5) < 0.6)
        if label == "Window": return x in (0, 3, 4, 7) or y in (0, 3, 4, 7)
        if label == "Planks": return y % 4 == 3 or (x + 3 * (y // 4)) % 8 == 0
        if label == "Picket": return (x % 4 in (1, 2) and y > (0 if x % 4 == 1 else 0) ) and not (y == 0 and x % 4 == 2) or y == 5
        sz = 8 if label == "House" else 4
        xx, yy = x % sz, y % sz
        return yy >= sz // 2 and (xx in (0, sz - 1) or yy == sz - 1) or abs(xx - (sz - 1) / 2) <= yy and yy < sz // 2 and abs(abs(xx - (sz - 1) / 2) - yy) < 0.6
    return rows_of(f)

def nature(label, i):
    def f(x, y):
        if label.startswith("Scales") or label == "Scallop" or label == "Papillon":
            per = 8 if "Large" in label else 4
            xx = x + (per // 2) * ((y // (per // 2)) % 2)
            if "Sinister" in label: xx = 7 - xx
            r = math.hypot(xx % per - per / 2 + 0.5, (y % (per // 2)) - 0.5)
            ring = abs(r - per / 2 + 0.5) < 0.6
            if "Sparse" in label: return ring and y % 2 == 0
            if label == "Papillon": return ring or (xx % per == per // 2 and y % 2 == 1)
            return ring
        seed = sum(map(ord, label))
        hsh = lambda a, b: ((a * 73856093) ^ (b * 19349663) ^ seed * 83492791) % 97
        if label in ("Loam", "Sand", "Patch", "Divot", "Rocks", "Mounds", "Boulder Cracked"):
            dens = {"Loam": 30, "Sand": 12, "Patch": 45, "Divot": 20, "Rocks": 35, "Mounds": 40, "Boulder Cracked": 60}[label]
            if label == "Mounds": return y >= 4 + abs(x % 4 - 1.5) // 1 and y < 7
            if label == "Boulder Cracked": return math.hypot(x - 3.5, y - 4) < 3.6 and not (x == y // 2 + 3)
            return hsh(x, y) < dens
        if label.startswith("Grass") or label.startswith("Field") or label == "Pasture" or label == "Crop":
            per = 4 if "Mini" in label else 8
            blade = (x % per == 1 and y % per >= per // 2) or (x % per == 2 and y % per == per // 2 + 1) or (x % per == 0 and y % per == per // 2 + 1)
            if "Sparse" in label: return blade and (x // per + y // per) % 2 == 0
            if label == "Crop": return x % 4 == 1 and y % 8 < 6 or (x % 4 in (0, 2) and y % 8 == 2)
            return blade or (label == "Pasture" and y % 8 == 7 and x % 2 == 0)
        if label in ("Daisies", "Tuffet", "Rosette"):
            xx, yy = x % 4, y % 4
            return (xx == 1 and yy in (0, 2)) or (yy == 1 and xx in (0, 2))
        if label in ("Shrub", "Bush", "Leaves", "Overgrowth", "Thicket", "Tree", "Sprout"):
            if label == "Tree": return (x in (3, 4) and y >= 5) or (y < 5 and math.hypot(x - 3.5, y - 2.5) < 2.8)
            if label == "Sprout": return (x == 3 and y >= 3) or (y == 3 and x in (1, 2, 4, 5)) or (y == 2 and x in (1, 5))
            dens = {"Shrub": 3.0, "Bush": 3.4, "Leaves": 2.0, "Overgrowth": 2.5, "Thicket": 2.2}[label]
            return math.hypot(x % 8 - 3.5, y % 8 - 4.5) < dens and (x + 2 * y) % 5 != 0
        if label.startswith("Skull"):
            s = [0x3c, 0x7e, 0xdb, 0xff, 0x7e, 0x3c, 0x24, 0x00] if label == "Skull" else [0x7e, 0xff, 0x99, 0xff, 0xe7, 0x7e, 0x5a, 0x3c]
            if label == "Skull XL": s = [0xff, 0xff, 0x99, 0x99, 0xff, 0xe7, 0x7e, 0x5a]
            return (s[y] >> (7 - x)) & 1 == 1
        return x % 4 == 1 or (y % 4 == 0 and x % 4 < 3)
    return rows_of(f)

SYM = {
 "Love": [0x66, 0xff, 0xff, 0xff, 0x7e, 0x3c, 0x18, 0x00],
 "Heart": [12,18,34,68,34,18,12,0],
 "Heart Solid": [0x0c, 0x1e, 0x3e, 0x7c, 0x3e, 0x1e, 0x0c, 0x00],
 "Heart Mini": [0x00, 0x50, 0xf8, 0x70, 0x20, 0x05, 0x0f, 0x07],
 "Quaver": [0x18, 0x1c, 0x16, 0x12, 0x10, 0x70, 0xf0, 0x60],
 "Quaver Mini": [0x20, 0x30, 0x28, 0xe0, 0x02, 0x03, 0x0e, 0x0e],
 "Anchor": [0x18, 0x24, 0x18, 0x7e, 0x18, 0x99, 0x5a, 0x3c],
 "Crossbones": [0xc3, 0x66, 0x3c, 0x18, 0x3c, 0x66, 0xc3, 0x00],
 "Octothorp": [0x24, 0x24, 0xff, 0x24, 0x24, 0xff, 0x24, 0x24],
 "Cross": [0x18, 0x18, 0x18, 0xff, 0xff, 0x18, 0x18, 0x18],
 "Cross Mini": [0x40, 0xe0, 0x40, 0x00, 0x04, 0x0e, 0x04, 0x00],
 "Atto": [0x3c, 0x42, 0xa5, 0x81, 0xa5, 0x99, 0x42, 0x3c],
 "Amongi": [0x3c, 0x7e, 0x61, 0x61, 0x7e, 0x7e, 0x66, 0x66],
 "Invading Bug": [0x18, 0x3c, 0x7e, 0xdb, 0xff, 0x24, 0x5a, 0xa5],
 "Invading Crab": [0x24, 0x18, 0x3c, 0x5a, 0xff, 0xbd, 0xa5, 0x24],
 "Invading Squid": [0x18, 0x3c, 0x7e, 0xdb, 0xff, 0x5a, 0x81, 0x42],
}
OTHER = {
 "Chain": [0x00, 0x3c, 0x42, 0x3c, 0x00, 0x18, 0x24, 0x18],
 "Chain Large": [0x3c, 0x42, 0x81, 0x42, 0x3c, 0x18, 0x24, 0x18],
 "Rosette": [0x18, 0x5a, 0x3c, 0xff, 0xff, 0x3c, 0x5a, 0x18],
 "Snowflake": [0x99, 0x5a, 0x3c, 0xff, 0x3c, 0x5a, 0x99, 0x00],
 "Festive": [0x10, 0x38, 0x7c, 0x10, 0x7c, 0xfe, 0x10, 0x10],
 "Yuletide": [0x18, 0x3c, 0x18, 0x7e, 0x3c, 0x7e, 0xff, 0x18],
}
def dots(label, i):
    def f(x, y):
        if label == "Pixel": return x % 4 == 0 and y % 4 == 0
        if label == "Pixel Mini": return x % 2 == 0 and y % 2 == 0
        if label == "Glisten": return (x, y) in ((1, 1), (5, 3), (2, 6), (6, 6)) or (x == 5 and y in (2, 4)) or (y == 3 and x in (4, 6))
        if label == "Fairy Ring": return abs(math.hypot(x - 3.5, y - 3.5) - 3) < 0.5 and (x + y) % 2 == 0
        if label == "Diamond Speckled": return (x + y) % 4 == 0 and (x - y) % 4 == 0
        seed = {"Noise": 3, "Confetti": 5, "Static": 7, "Confetti Large": 11}[label]
        v = ((x * 37 + y * 91 + seed * 17) * 2654435761) % 101
        dens = {"Noise": 40, "Confetti": 14, "Static": 30, "Confetti Large": 24}[label]
        return v < dens
    return rows_of(f)

lines_out = ["// Generated by tiles.py beside library_text.cpp; edit the script, not this text.",
             "// Each tile is 8 row bitmasks, MSB = leftmost column.",
             "export const PIXEL_POSTER_LIBRARY_CATEGORIES = " + json.dumps([c for c, _ in cats]) + ";",
             "export const PIXEL_POSTER_LIBRARY = ["]
keys = set()
for c, labels in cats:
    for i, label in enumerate(labels):
        if c == "Dither":
            n = int(label[-2:])
            rows = bayer4(n) if label.startswith("Bayer") else office(n)
        elif c == "Dots": rows = dots(label, i)
        elif c == "Dashes": rows = dashes(label)
        elif c == "Lines": rows = lines(label)
        elif c == "Waves": rows = waves(label, i)
        elif c == "Grid": rows = grid(label)
        elif c == "Checked": rows = checked(label, i)
        elif c == "Rectilinear": rows = rect(label)
        elif c == "Radial": rows = radial(label, i)
        elif c == "Round": rows = round_(label, i)
        elif c == "Woven": rows = woven(label, i)
        elif c == "Architecture": rows = arch(label, i)
        elif c == "Nature": rows = nature(label, i)
        elif c == "Symbols": rows = SYM[label]
        else: rows = OTHER[label]
        assert len(rows) == 8 and all(0 <= r <= 255 for r in rows), label
        key = "lib-" + c.lower() + "-" + label.lower().replace(" ", "")
        assert key not in keys, key
        keys.add(key)
        lines_out.append("  " + json.dumps({"key": key, "label": label, "category": c, "rows": rows}, separators=(",", ":")) + ",")
lines_out.append("];")
text = "\n".join(lines_out) + "\n"
print(len(keys), len(text))
# Checks of the telling rows.
import sys
lib = {json.loads(l.strip().rstrip(","))["key"]: json.loads(l.strip().rstrip(","))["rows"] for l in lines_out if l.strip().startswith('{"key"')}
assert lib["lib-dither-bayerdither01"] == [17,0,0,0,17,0,0,0]
assert lib["lib-dither-bayerdither02"] == [17,0,68,0,17,0,68,0]
assert lib["lib-dither-bayerdither08"] == [85,170,85,170,85,170,85,170]
assert lib["lib-dither-bayerdither16"] == [255]*8
assert lib["lib-symbols-heart"] == [12,18,34,68,34,18,12,0]
assert lib["lib-architecture-brick"] == [224,238,238,238,14,238,238,238]
empty = [k for k, r in lib.items() if sum(r) == 0]
print("empty:", empty)
out = sys.argv[1]
with open(out, "w") as f:
    f.write("// The pixel poster tile library as the studio's script module text, parsed\n// once per process by library.cpp.\n#include <string_view>\n\nnamespace qv::fx::pixel_poster {\n\nextern const std::string_view library_text;\nconst std::string_view library_text = R\"tiles(" + text + ")tiles\";\n\n}  // namespace qv::fx::pixel_poster\n")
