#!/usr/bin/env python3
"""Writes the demo game's folder, demo/game: game.ugs (the resource file: a
640 x 480 renderer, a view of the whole window with a perspective camera
over the terrain, whose entity's second file is "terrain\\demo.ter", an
orthographic view over it, and the crates, the panel, the sparks and the
sound the display makes; and the UI panel of add_ui_panel), client.ini
(the display's settings), the sound's file and resource.zip
(the demo's terrain and its textures from make_demo_data.py, the terrain
with a lighting state of its own: the game's light, fog and clear colour
come from there), and game.gsc (add_scene: the level's scene file, the
terrain as a scene definition, a few hundred crates, a crate with a scene
animation and a background; the UGS gains the animation its walker plays).
`vokdemo --game demo/game` runs the display over them.

    make_demo_game.py [FOLDER]
"""
import math
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_demo_data  # noqa: E402
import make_gamedata  # noqa: E402
import make_terrain  # noqa: E402

SKY = [0x73 / 255.0, 0x9E / 255.0, 0xD8 / 255.0, 1.0]

# Grey ambient, a warm sun from above, linear fog into the sky's colour, and
# layer materials that take the light whole.
STATE = {
    "ambient": [0.5, 0.5, 0.55, 1.0],
    "lights": [{"position": [0.4, 1.0, 0.3, 0.0], "ambient": [0, 0, 0, 1], "diffuse": [0.8, 0.78, 0.72, 1.0],
                "specular": [0, 0, 0, 1]}],
    "fog_mode": 1, "fog_colour": SKY, "fog_start": 250.0, "fog_end": 420.0, "fog_density": 0.01,
    "material_ambient": [1, 1, 1, 1], "material_diffuse": [1, 1, 1, 1],
}


def lit_terrain():
    """The demo package's terrain, written with the state above."""
    plain = make_demo_data.ter
    make_demo_data.ter = lambda r: make_terrain.ter(dict(r, states=[STATE]))
    try:
        return make_demo_data.demo_terrain()
    finally:
        make_demo_data.ter = plain


def package():
    d = make_demo_data
    return {
        "terrain/demo.ter": lit_terrain(),
        "terrain/grass.png": d.png(64, 64, d.speckled((70, 140, 60), 1)),
        "terrain/sand.png": d.png(64, 64, d.speckled((200, 180, 120), 2)),
        "terrain/rock.png": d.png(64, 64, d.speckled((120, 115, 110), 3)),
        "res/alpha.tga": d.tga(256, 64, d.alpha_pixel(256, 64)),
        "res/Terrain_select.tga": d.tga(8, 8, lambda x, y: (255, 255, 0, 96)),
        "ui/def_text.png": d.png(8, 8, lambda x, y: (255, 255, 255)),
        # What the game's display objects show.
        "models/crate.tms": d.mesh_bytes(d.crate_recipe()),
        "models/crate.png": d.png(128, 128, d.crate_pixel),
        "effects/sparks.oce": d.sparks_effect(),
        "ui/panel.png": d.png(64, 32, lambda x, y: (240, 200, 40) if 2 <= x < 62 and 2 <= y < 30 else (60, 40, 20)),
    }


def ping_wave():
    """A tenth of a second of a 440 Hz tone, 8-bit mono at 8000 Hz."""
    import math
    samples = bytes(128 + int(60 * math.sin(2 * math.pi * 440 * i / 8000)) for i in range(800))
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body

GAME = {
    "type": "ugs",
    "name": "game.ugs",
    "id": "766f6b64656d6f67616d650000000001",
    "title": "demo game",
    "renderer": {"width": 640, "height": 480, "value5": 32},
    # View 1 lays the panels of space 1 over the whole window.
    "views": [{"kind": 2, "value": 1, "order": 0, "left": 0, "top": 0, "width": 0, "height": 0},
              {"kind": 2, "value": 1, "order": 1, "left": 0, "top": 0, "width": 0, "height": 0}],
    "spaces": 2,
    "cameras": [{"kind": 184, "far": 400.0, "near": 0.5, "fov": 50.0,
                 "position": [0.0, 30.0, -120.0], "target": [0.0, 4.0, 40.0], "value": 0},
                {"kind": 183, "far": 60.0, "near": 0.3, "fov": 45.0, "target": [0.0, 0.0, -1.0], "value": 1}],
    # Entity 0 (never a display object's number) is the terrain; then three
    # crates, a panel, sparks and a sound the display makes and moves.
    "entities": [{"space": 0, "file2": "terrain\\demo.ter"},
                 {"space": 0, "group": 7, "file2": "models\\crate.tms", "position": [-20.0, 14.0, -60.0]},
                 # The middle crate is a solid object (group 1): the per-frame
                 # pick's search finds it, so the demo's cursor path picks it.
                 {"space": 0, "group": 1, "file2": "models\\crate.tms", "position": [0.0, 16.0, -50.0]},
                 {"space": 0, "group": 7, "file2": "models\\crate.tms", "position": [20.0, 14.0, -60.0]},
                 {"space": 1, "group": 7, "file1": "ui\\panel.png", "position": [560.0, 300.0, 5.0]},
                 {"space": 0, "group": 7, "file1": "fx\\", "file2": "effects\\sparks.oce",
                  "position": [0.0, 12.0, -70.0]},
                 {"space": 0, "group": 7, "file1": "sound\\", "file2": "sound\\ping.wav",
                  "position": [0.0, 10.0, 0.0]}],
}


def add_ui_panel(game):
    """The UI panel in space 1, which the second view's flat camera shows
    over the whole window: a font; an edit box with a yellow prefix and a
    list of rows with a white one, below the sky's top rows."""
    # The flat view and camera of space 1 are the game's second ones, which
    # the display objects' panel shares.
    assert len(game["views"]) == 2 and len(game["cameras"]) == 2 and game["spaces"] == 2
    game["fonts"] = [{"name": "SimHei", "width": 0, "height": 16, "style": 0}]
    game["ui"] = [
        {"kind": 307, "left": 40, "top": 60, "right": 400, "bottom": 80, "prefix": "\\cFFFF00;",
         "font": 0, "depth": 2, "lines": 1, "line_length": 40},
        {"kind": 312, "left": 40, "top": 100, "right": 400, "bottom": 180, "prefix": "\\cFFFFFF;",
         "font": 0, "depth": 2, "lines": 1, "line_length": 3},
    ]
    return game


add_ui_panel(GAME)


# ---- the level's scene (game.gsc) --------------------------------------------

# Scene definitions are numbered from this base; the UGS's own entity table
# keeps its numbers below it.
SCENE_BASE = 10000
WALKER_ANIMATION = 1  # the UGS animation the walking crate plays


def crate_field():
    """Crate placements on the flat ground ahead of the camera: a grid of
    5-unit steps, every crate within 66 units of the origin and in front of
    the walking crate's path, each turned by its own angle."""
    places = []
    for row in range(24):
        for col in range(24):
            x, z = -57.5 + 5.0 * col, -15.0 + 5.0 * row
            if x * x + z * z > 66.0 * 66.0:
                continue
            places.append((x, z, float((row * 37 + col * 53) % 90)))
    return places


def backdrop_recipe():
    """A low band of distant hills behind the terrain, made far out in the
    model's own coordinates: a background entity is not moved to its
    record's position."""
    vertices, faces = [], []
    left, right, z, bottom, columns = -330.0, 330.0, 190.0, -5.0, 12
    for i in range(columns + 1):
        x = left + (right - left) * i / columns
        top = 32.0 + 14.0 * math.sin(i * 1.7) * math.cos(i * 0.6)
        for y, v in ((bottom, 1.0), (top, 0.0)):
            vertices.append({"pos": [x, y, z], "normal": [0, 1, 0], "uv": [[i / columns, v]]})
    for i in range(columns):
        a = 2 * i
        faces += [[a, a + 1, a + 3], [a, a + 3, a + 2]]
    return {
        "form": "TMS_0001",
        "materials": [{"name": "hills", "ambient": [255, 255, 255, 255], "diffuse": [255, 255, 255, 255],
                       "specular": [0, 0, 0, 255], "two_sided": 1, "textures": ["backdrop.png"]}],
        "submeshes": [{"name": "hills", "material": 0, "vertices": vertices, "faces": faces}],
    }


def backdrop_pixel(x, y):
    """Blue-grey hills, lighter towards their tops."""
    shade = 90 + y
    return (shade - 20, shade, shade + 40)


def scene_package():
    """What the scene shows beyond the game's own package: the skinned crate
    of the engine demo with its skeleton and sway, and the backdrop."""
    d = make_demo_data
    return {
        "models/swaycrate.tms": d.mesh_bytes(d.swaying_crate_recipe(False)),
        "models/swaycrate.csf": d.swaying_skeleton(),
        "models/sway.caf": d.sway_animation(),
        "models/backdrop.tms": d.mesh_bytes(backdrop_recipe()),
        "models/backdrop.png": d.png(32, 64, backdrop_pixel),
    }


def add_scene(game):
    """The UGS's animation table gains the walk the host's instance plays
    (index 0 is no animation), and returns the scene file: the terrain as
    scene definition 0, the crate, the skinned crate and the backdrop, and
    the records placing a few hundred crates, a swaying crate and the
    backdrop."""
    game["animations"] = [{"skeleton": "", "animation": "", "speed": 1.0},
                          {"skeleton": "models\\swaycrate.csf", "animation": "models\\sway.caf", "speed": 1.0}]
    entities = [{"space": 0, "file2": "terrain\\demo.ter"},
                {"space": 0, "group": 7, "file2": "models\\crate.tms"},
                {"space": 0, "group": 7, "file2": "models\\swaycrate.tms"},
                {"space": 0, "group": 7, "file2": "models\\backdrop.tms"}]
    crate, skinned, backdrop = SCENE_BASE + 1, SCENE_BASE + 2, SCENE_BASE + 3
    records = [{"entity": crate, "placement": 1, "group": 7, "position": [x, 1.0, z], "rotation": [0.0, a, 0.0],
                "scale": [2.0, 2.0, 2.0]} for x, z, a in crate_field()]
    records.append({"entity": skinned, "placement": 1, "group": 7, "position": [40.0, 2.5, -25.0],
                    "rotation": [0.0, 30.0, 0.0], "scale": [5.0, 5.0, 5.0], "skeleton": "models\\swaycrate.csf",
                    "animation": "models\\sway.caf", "speed": 1.0})
    records.append({"entity": backdrop, "placement": 9, "group": 7, "position": [0.0, 0.0, 0.0],
                    "scale": [330.0, 1.0, 1.0]})
    return {"type": "gsc", "name": "game.gsc", "entities": entities, "scene": records}


SCENE = add_scene(GAME)

CLIENT_INI = """; Display settings of the demo game (vokdemo --game).
[Video]
bpp = 32
fullscreen = 0
bloom = 0
mipmap = 1
tLod = 1.5
MaxTerrainSize = 1000
MaxTextureSize = 2000
ClearZBuffer = 0

[Audio]
volume = 75
AmbientVolume = 60
EffectsVolume = 80

[Camera]
ObjectMode = 1
TerrainMode = 0
"""


def main(argv):
    # What the tool does and takes, asked for by hand.
    if any(a in ("-h", "--help") for a in argv[1:]):
        print(__doc__.strip())
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "demo", "game")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "game.ugs"), "wb") as out:
        out.write(make_gamedata.build(GAME))
    with open(os.path.join(folder, SCENE["name"]), "wb") as out:
        out.write(make_gamedata.build(SCENE))
    with open(os.path.join(folder, "client.ini"), "w", encoding="ascii", newline="\n") as out:
        out.write(CLIENT_INI)
    # Sounds play from files on disk under the resource root, the game's
    # folder in the demo.
    os.makedirs(os.path.join(folder, "sound"), exist_ok=True)
    with open(os.path.join(folder, "sound", "ping.wav"), "wb") as out:
        out.write(ping_wave())
    with zipfile.ZipFile(os.path.join(folder, "resource.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in dict(package(), **scene_package()).items():
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))  # same bytes on every run
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
