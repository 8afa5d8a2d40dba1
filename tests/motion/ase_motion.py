# SPDX-License-Identifier: MIT
# The poses an ASE file's *TM_ANIMATION blocks give, read in Python apart from
# the C++ (for the readers' tests to compare with): each node's world matrix
# at a tick, by the readings asset/animation.hpp settles (a rotation's angle
# against the right-handed rule; the first rotation absolute, each later one
# turning the one before in the parent's frame; everything in the parent's
# frame; a left-out sample repeating the one before up to one sampling step
# before the next; straight and spherical interpolation between keys).
import bisect
import math
import re

NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def numbers(text):
    return [float(x) for x in NUMBER.findall(text)]


def quoted(line):
    m = re.search(r'"([^"]*)"', line)
    return m.group(1) if m else line.split(None, 1)[1].strip() if len(line.split(None, 1)) > 1 else ""


CHANNELS = {"POS": "pos", "ROT": "rot", "SCALE": "scale"}


def read(path):
    """The file's timing and nodes: name, parent, kind, rows, target rows and
    name, and animations (name, per channel its form and keys)."""
    timing = {"first": 0, "tps": 160, "fps": 30}
    nodes, stack = [], []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.strip()
            words = line.split()
            key = words[0] if words else ""
            top = stack[-1] if stack else None
            if line.startswith("}"):
                stack.pop()
                continue
            if line.endswith("{"):
                kind = None
                node = nodes[-1] if nodes else None
                if key in ("*GEOMOBJECT", "*HELPEROBJECT", "*CAMERAOBJECT", "*LIGHTOBJECT") and not stack:
                    nodes.append({"name": "", "parent": "", "kind": key, "rows": None, "target": None,
                                  "target_name": "", "anims": []})
                    kind = "node"
                elif key == "*SCENE" and not stack:
                    kind = "scene"
                elif key == "*NODE_TM" and top == "node":
                    kind = "tm" if node["rows"] is None else "target_tm"
                    node["rows" if kind == "tm" else "target"] = [[0, 0, 0] for _ in range(4)]
                elif key == "*TM_ANIMATION" and top == "node":
                    node["anims"].append({"name": "", "pos": None, "rot": None, "scale": None})
                    kind = "anim"
                elif top == "anim" and key.startswith("*CONTROL_"):
                    parts = key[9:].split("_")
                    node["anims"][-1][CHANNELS[parts[0]]] = {"form": parts[1], "keys": []}
                    kind = "track:" + CHANNELS[parts[0]]
                stack.append(kind)
                continue
            node = nodes[-1] if nodes else None
            if top == "scene":
                v = numbers(line)
                if key == "*SCENE_FIRSTFRAME":
                    timing["first"] = int(v[0])
                if key == "*SCENE_FRAMESPEED":
                    timing["fps"] = int(v[0])
                if key == "*SCENE_TICKSPERFRAME":
                    timing["tps"] = int(v[0])
            elif top == "node":
                if key == "*NODE_NAME":
                    node["name"] = quoted(line)
                if key == "*NODE_PARENT":
                    node["parent"] = quoted(line)
            elif top in ("tm", "target_tm"):
                rows = node["rows"] if top == "tm" else node["target"]
                if key.startswith("*TM_ROW"):
                    rows[int(key[7])] = numbers(line[len(key):])[:3]
                if key == "*NODE_NAME" and top == "target_tm":
                    node["target_name"] = quoted(line)
            elif top == "anim":
                if key == "*NODE_NAME":
                    node["anims"][-1]["name"] = quoted(line)
            elif top and top.startswith("track:"):
                v = numbers(line[len(key):])
                node["anims"][-1][top[6:]]["keys"].append((int(v[0]), v[1:]))
    return timing, nodes


# ---- 4x4 column-major matrices as flat lists ---------------------------------

def mat_mul(a, b):
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def from_rows(rows):
    m = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    for r in range(4):
        for c in range(3):
            m[r * 4 + c] = rows[r][c]
    return m


def invert(m):
    a, b, c, d, e, f, g, h, i = m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    r = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    r[0], r[4], r[8] = (e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det
    r[1], r[5], r[9] = (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det
    r[2], r[6], r[10] = (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det
    for row in range(3):
        r[12 + row] = -(r[row] * m[12] + r[4 + row] * m[13] + r[8 + row] * m[14])
    return r


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def file_quat(axis, angle):
    n = math.sqrt(sum(c * c for c in axis))
    if n == 0:
        return (0.0, 0.0, 0.0, 1.0)
    s = math.sin(-angle / 2) / n
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(-angle / 2))


def slerp(a, b, u):
    d = sum(x * y for x, y in zip(a, b))
    if d < 0:
        b, d = tuple(-x for x in b), -d
    if d > 1 - 1e-12:
        q = [x + (y - x) * u for x, y in zip(a, b)]
    else:
        t = math.acos(d)
        q = [x * math.sin((1 - u) * t) / math.sin(t) + y * math.sin(u * t) / math.sin(t) for x, y in zip(a, b)]
    n = math.sqrt(sum(x * x for x in q))
    return tuple(x / n for x in q)


def compose(t, q, s):
    x, y, z, w = q
    r = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
         [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
         [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    m = [0.0] * 16
    for c in range(3):
        for row in range(3):
            m[c * 4 + row] = r[row][c] * s[c]
    m[12], m[13], m[14], m[15] = t[0], t[1], t[2], 1.0
    return m


def decompose(m):
    cols = [m[0:3], m[4:7], m[8:11]]
    det = (cols[0][0] * (cols[1][1] * cols[2][2] - cols[1][2] * cols[2][1])
           - cols[1][0] * (cols[0][1] * cols[2][2] - cols[0][2] * cols[2][1])
           + cols[2][0] * (cols[0][1] * cols[1][2] - cols[0][2] * cols[1][1]))
    s = [math.sqrt(sum(v * v for v in c)) * (-1 if det < 0 else 1) for c in cols]
    r = [[cols[c][row] / s[c] for c in range(3)] for row in range(3)]
    tr = r[0][0] + r[1][1] + r[2][2]
    if tr > 0:
        k = math.sqrt(tr + 1) * 2
        q = ((r[2][1] - r[1][2]) / k, (r[0][2] - r[2][0]) / k, (r[1][0] - r[0][1]) / k, k / 4)
    elif r[0][0] > r[1][1] and r[0][0] > r[2][2]:
        k = math.sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2
        q = (k / 4, (r[0][1] + r[1][0]) / k, (r[0][2] + r[2][0]) / k, (r[2][1] - r[1][2]) / k)
    elif r[1][1] > r[2][2]:
        k = math.sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2
        q = ((r[0][1] + r[1][0]) / k, k / 4, (r[1][2] + r[2][1]) / k, (r[0][2] - r[2][0]) / k)
    else:
        k = math.sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2
        q = ((r[0][2] + r[2][0]) / k, (r[1][2] + r[2][1]) / k, k / 4, (r[1][0] - r[0][1]) / k)
    return list(m[12:15]), q, s


class Poses:
    """World matrices at a tick of every node (and target) of one file."""

    def __init__(self, path):
        self.timing, self.nodes = read(path)
        self.by_name = {}
        for n in self.nodes:
            self.by_name.setdefault(n["name"], n)
        # The exporter's sampling step: the smallest between two samples.
        gaps = []
        for n in self.nodes:
            for a in n["anims"]:
                for ch in ("pos", "rot", "scale"):
                    tr = a[ch]
                    if tr and tr["form"] == "TRACK":
                        ticks = sorted(k[0] for k in tr["keys"])
                        gaps += [b - a for a, b in zip(ticks, ticks[1:]) if b > a]
        self.step = min(gaps) if gaps else 0
        self.world0 = {}
        for n in self.nodes:
            self.world0[n["name"]] = from_rows(n["rows"])
            if n["target"] is not None and n["kind"] == "*CAMERAOBJECT":
                self.world0[n["target_name"] or n["name"] + ".Target"] = from_rows(n["target"])

    def parent_of(self, n):
        p = self.by_name.get(n["parent"])
        return p if p is not None and p is not n else None

    def prepared(self, track, rotation):
        """A track's ticks in order and its values (rotations accumulated)."""
        if "ticks" not in track:
            keys = sorted(track["keys"], key=lambda k: k[0])
            if rotation:
                q, values = None, []
                for t, v in keys:
                    d = file_quat(v[0:3], v[3])
                    q = d if q is None else quat_mul(d, q)
                    values.append(q)
            else:
                values = [tuple(v[0:3]) for _, v in keys]
            track["ticks"], track["values"] = [k[0] for k in keys], values
        return track["ticks"], track["values"]

    def channel(self, track, tick, rotation):
        ticks, values = self.prepared(track, rotation)
        if tick <= ticks[0]:
            return values[0]
        i = bisect.bisect_left(ticks, tick)
        if i < len(ticks):
            a, b = ticks[i - 1], ticks[i]
            va, vb = values[i - 1], values[i]
            if ticks[i] == tick:
                return vb
            if track["form"] == "TRACK" and self.step and b - a > self.step:
                if tick <= b - self.step:
                    return va
                a = b - self.step
            u = (tick - a) / (b - a)
            if rotation:
                return slerp(va, vb, u)
            return tuple(x + (y - x) * u for x, y in zip(va, vb))
        return values[-1]

    def local(self, name, anim, tick, parent_world0):
        local0 = mat_mul(invert(parent_world0), self.world0[name]) if parent_world0 else self.world0[name]
        if anim is None:
            return local0
        t, q, s = decompose(local0)
        if anim["pos"]:
            t = self.channel(anim["pos"], tick, False)
        if anim["rot"]:
            q = self.channel(anim["rot"], tick, True)
        if anim["scale"]:
            s = self.channel(anim["scale"], tick, False)
        return compose(t, q, s)

    def animation_of(self, n, name):
        for a in n["anims"]:
            if a["name"] == name:
                return a
        if name == n["name"]:
            for a in n["anims"]:
                if a["name"] != n["target_name"]:
                    return a
        return None

    def world(self, name, tick):
        """The world matrix of the node (or camera target) `name` at `tick`."""
        n = self.by_name.get(name)
        if n is None:
            for owner in self.nodes:
                if owner["target"] is not None and (owner["target_name"] or owner["name"] + ".Target") == name:
                    return self.local(name, self.animation_of(owner, name), tick, None)
            raise KeyError(name)
        p = self.parent_of(n)
        local = self.local(name, self.animation_of(n, name), tick, self.world0[p["name"]] if p else None)
        return mat_mul(self.world(p["name"], tick), local) if p else local

    def keyed(self):
        """(name, tick) for every key of every animated node and target."""
        out = []
        for n in self.nodes:
            for a in n["anims"]:
                name = a["name"] or n["name"]
                for ch in ("pos", "rot", "scale"):
                    if a[ch]:
                        out += [(name, k[0]) for k in a[ch]["keys"]]
        return sorted(set(out))
