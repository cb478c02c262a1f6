#!/usr/bin/env python3
"""Draws the toolbar and program icons of the main window as SVG files and
embeds them in app/window/toolbar_icons_data.cpp, so the program needs no files at
run time and every size is drawn sharp. The desktop's icons go to hicolor/
(the build renders their PNG sizes). Run after changing a drawing:

    python3 resources/icons/make_icons.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# A shared palette keeps the set looking like one family.
INK = "#2e3436"
BOX_LIGHT, BOX, BOX_DARK = "#f3d39b", "#d9a55b", "#9c6b2c"
BLUE, BLUE_DARK = "#3d8fe0", "#1f5fa8"
GREEN, GREEN_DARK = "#4caf50", "#2e7d32"
RED, RED_DARK = "#e04343", "#a32020"
PAPER, PAPER_EDGE = "#ffffff", "#8a949c"
YELLOW, YELLOW_DARK = "#f6c343", "#c28f12"


def svg(body, size=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 24 24">\n{body}\n</svg>\n')


def grad(name, top, bottom):
    return (f'<defs><linearGradient id="{name}" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            f'</linearGradient></defs>')


def archive_box(x=3, y=7, w=15, h=13):
    """The archive: a cardboard box with a zipper down its front."""
    zx = x + w / 2
    teeth = "".join(
        f'<rect x="{zx - 1.6}" y="{y + 2.2 + i * 2}" width="1.6" height="1" fill="{INK}"/>'
        f'<rect x="{zx}" y="{y + 3.2 + i * 2}" width="1.6" height="1" fill="{INK}"/>'
        for i in range(int((h - 4) / 2)))
    return (grad("box", BOX_LIGHT, BOX) +
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="1.5" fill="url(#box)" '
            f'stroke="{BOX_DARK}" stroke-width="1"/>'
            f'<rect x="{x}" y="{y}" width="{w}" height="3" rx="1.2" fill="{BOX_DARK}" opacity="0.35"/>'
            + teeth)


def badge(cx, cy, fill, dark, inner):
    return (f'<circle cx="{cx}" cy="{cy}" r="5" fill="{fill}" stroke="{dark}" stroke-width="1"/>' + inner)


def plus(cx, cy):
    return (f'<rect x="{cx - 3}" y="{cy - 0.9}" width="6" height="1.8" fill="#fff"/>'
            f'<rect x="{cx - 0.9}" y="{cy - 3}" width="1.8" height="6" fill="#fff"/>')


def page(x=4, y=2, w=14, h=19):
    fold = 4
    return (f'<path d="M{x} {y}h{w - fold}l{fold} {fold}v{h - fold}h-{w}z" fill="{PAPER}" '
            f'stroke="{PAPER_EDGE}" stroke-width="1" stroke-linejoin="round"/>'
            f'<path d="M{x + w - fold} {y}v{fold}h{fold}" fill="#e4e7ea" stroke="{PAPER_EDGE}" '
            f'stroke-width="1" stroke-linejoin="round"/>')


def lines(x, y, n, w=8):
    return "".join(f'<rect x="{x}" y="{y + i * 2.5}" width="{w}" height="1" fill="#b8c0c6"/>' for i in range(n))


ICONS = {
    "new": page() + lines(7, 9, 3) + badge(17.5, 17.5, GREEN, GREEN_DARK, plus(17.5, 17.5)),
    "open": (grad("fold", "#ffe08a", YELLOW) +
             f'<path d="M2 6.5a1.5 1.5 0 0 1 1.5-1.5h5l2 2h8a1.5 1.5 0 0 1 1.5 1.5V10H2z" fill="{YELLOW_DARK}"/>'
             f'<path d="M2 19.5V9.5h20l-2.5 10z" fill="url(#fold)" stroke="{YELLOW_DARK}" stroke-width="1" '
             f'stroke-linejoin="round"/>'),
    "find": (archive_box(2, 3, 13, 12) +
             f'<circle cx="15" cy="15" r="4.5" fill="#dff0ff" fill-opacity="0.85" stroke="{INK}" stroke-width="2"/>'
             f'<path d="M18.3 18.3l3.7 3.7" stroke="{INK}" stroke-width="2.6" stroke-linecap="round"/>'),
    "web": (grad("globe", "#7cc0ff", BLUE) +
            f'<circle cx="11" cy="11" r="8.5" fill="url(#globe)" stroke="{BLUE_DARK}" stroke-width="1"/>'
            f'<ellipse cx="11" cy="11" rx="3.6" ry="8.5" fill="none" stroke="#fff" stroke-opacity="0.7" stroke-width="1"/>'
            f'<path d="M2.5 11h17M4 6.5h14M4 15.5h14" stroke="#fff" stroke-opacity="0.7" stroke-width="1"/>'
            + badge(18, 18, GREEN, GREEN_DARK,
                    '<path d="M18 14.8v5M15.6 17.6l2.4 2.4 2.4-2.4" fill="none" stroke="#fff" '
                    'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>')),
    "saveas": (grad("disk", "#6d8fb3", "#3d5a80") +
               f'<path d="M3 4.5A1.5 1.5 0 0 1 4.5 3h12l3.5 3.5v12a1.5 1.5 0 0 1-1.5 1.5h-14A1.5 1.5 0 0 1 3 18.5z" '
               f'fill="url(#disk)" stroke="#253b57" stroke-width="1"/>'
               f'<rect x="6.5" y="3.5" width="8" height="5" fill="#e8eef4"/>'
               f'<rect x="11.5" y="4.3" width="2" height="3.4" fill="#3d5a80"/>'
               f'<rect x="5.5" y="12" width="11" height="7.5" rx="0.8" fill="#fff"/>'
               f'<path d="M14 22l1-3.6 6.6-6.6 2.6 2.6-6.6 6.6z" fill="{YELLOW}" stroke="{YELLOW_DARK}" '
               f'stroke-width="0.9" stroke-linejoin="round"/>'),
    "add": archive_box(2, 5, 15, 14) + badge(18, 17.5, GREEN, GREEN_DARK, plus(18, 17.5)),
    "extract": (archive_box(2, 8, 14, 13) +
                f'<path d="M14 10.5L20.5 4M15.5 3.5h5.5v5.5" fill="none" stroke="{BLUE_DARK}" stroke-width="4.2" '
                f'stroke-linecap="round" stroke-linejoin="round"/>'
                f'<path d="M14 10.5L20.5 4M15.5 3.5h5.5v5.5" fill="none" stroke="{BLUE}" stroke-width="2.4" '
                f'stroke-linecap="round" stroke-linejoin="round"/>'),
    "unsign": (page(3, 2, 13, 18) + lines(6, 7, 3, 7) +
               f'<circle cx="16" cy="15.5" r="5.5" fill="{RED}" stroke="{RED_DARK}" stroke-width="1"/>'
               f'<path d="M13.6 13.1l4.8 4.8M18.4 13.1l-4.8 4.8" stroke="#fff" stroke-width="1.8" '
               f'stroke-linecap="round"/>'),
    "viewrun": (f'<path d="M1.5 12C4.5 6.5 8 4.5 12 4.5s7.5 2 10.5 7.5C19.5 17.5 16 19.5 12 19.5S4.5 17.5 1.5 12z" '
                f'fill="#fff" stroke="{INK}" stroke-width="1.4" stroke-linejoin="round"/>'
                + grad("iris", "#7cc0ff", BLUE_DARK) +
                f'<circle cx="12" cy="12" r="4.6" fill="url(#iris)"/>'
                f'<circle cx="12" cy="12" r="2" fill="{INK}"/>'
                f'<circle cx="13.6" cy="10.4" r="1.1" fill="#fff"/>'),
    "checkout": archive_box(2, 6, 15, 14) + badge(18, 17.5, GREEN, GREEN_DARK,
                                                   '<path d="M15.6 17.6l1.7 1.7 3.2-3.4" fill="none" stroke="#fff" '
                                                   'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>'),
    "install": (archive_box(3, 2, 13, 11) +
                f'<path d="M2 16h20v4.5a1.5 1.5 0 0 1-1.5 1.5h-17A1.5 1.5 0 0 1 2 20.5z" fill="#c9d1d8" '
                f'stroke="{PAPER_EDGE}" stroke-width="1"/>'
                f'<path d="M12 10v8.5M8.5 15l3.5 3.5 3.5-3.5" fill="none" stroke="{GREEN_DARK}" stroke-width="3.6" '
                f'stroke-linecap="round" stroke-linejoin="round"/>'
                f'<path d="M12 10v8.5M8.5 15l3.5 3.5 3.5-3.5" fill="none" stroke="{GREEN}" stroke-width="2" '
                f'stroke-linecap="round" stroke-linejoin="round"/>'),
    "runsfx": (f'<rect x="2" y="3.5" width="20" height="16" rx="2" fill="#fff" stroke="{INK}" stroke-width="1.2"/>'
               f'<path d="M2.6 8h18.8" stroke="{INK}" stroke-width="1"/>'
               f'<rect x="2.6" y="4.1" width="18.8" height="3.9" fill="{BLUE}"/>'
               f'<path d="M9.5 10.5v7l6-3.5z" fill="{GREEN}" stroke="{GREEN_DARK}" stroke-width="1" '
               f'stroke-linejoin="round"/>'),
    "wizard": (f'<path d="M3.5 20.5l11-11" stroke="{INK}" stroke-width="2.8" stroke-linecap="round"/>'
               f'<path d="M12.3 11.7l2.2-2.2" stroke="#fff" stroke-width="1.2" stroke-linecap="round"/>'
               f'<path d="M17 2l1 2.6 2.6 1-2.6 1-1 2.6-1-2.6-2.6-1 2.6-1z" fill="{YELLOW}" stroke="{YELLOW_DARK}" '
               f'stroke-width="0.7" stroke-linejoin="round"/>'
               f'<path d="M20 11.5l.6 1.4 1.4.6-1.4.6-.6 1.4-.6-1.4-1.4-.6 1.4-.6z" fill="{YELLOW}"/>'
               f'<path d="M9.5 2.5l.6 1.4 1.4.6-1.4.6-.6 1.4-.6-1.4-1.4-.6 1.4-.6z" fill="{YELLOW}"/>'),
    "abort": (f'<path d="M8 2h8l6 6v8l-6 6H8l-6-6V8z" fill="{RED}" stroke="{RED_DARK}" stroke-width="1" '
              f'stroke-linejoin="round"/>'
              f'<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="#fff" stroke-width="2.4" stroke-linecap="round"/>'),
    # The program: the archive box under a signing seal.
    "kestrix": (archive_box(2, 4, 16, 16) +
                f'<circle cx="17" cy="17" r="5.5" fill="{GREEN}" stroke="{GREEN_DARK}" stroke-width="1"/>'
                f'<circle cx="17" cy="17" r="3.8" fill="none" stroke="#fff" stroke-opacity="0.6" stroke-width="0.8"/>'
                f'<path d="M15 17.2l1.5 1.5 2.8-3" fill="none" stroke="#fff" stroke-width="1.6" '
                f'stroke-linecap="round" stroke-linejoin="round"/>'),
}

# The desktop's icons (icons/hicolor/scalable/CONTEXT/NAME.svg): the program,
# and the file type of encrypted files, a page under a padlock.
HICOLOR = {
    "apps/ostrevin-kestrix": ICONS["kestrix"],
    "mimetypes/application-x-kestrix-encrypted": (
        page(4, 2, 14, 19) + lines(7, 7, 3, 7) +
        f'<path d="M14 15.5v-2.5a3 3 0 0 1 6 0v2.5" fill="none" stroke="{INK}" stroke-width="1.6"/>'
        f'<rect x="12.5" y="15" width="9" height="7" rx="1.2" fill="{YELLOW}" stroke="{YELLOW_DARK}" '
        f'stroke-width="1"/>'
        f'<circle cx="17" cy="18" r="1.1" fill="{INK}"/><rect x="16.5" y="18.5" width="1" height="2" fill="{INK}"/>'),
}


def write_hicolor():
    for name, body in HICOLOR.items():
        path = os.path.join(HERE, "hicolor", "scalable", name + ".svg")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(svg(body))


def main():
    entries = []
    for name, body in sorted(ICONS.items()):
        text = svg(body)
        with open(os.path.join(HERE, name + ".svg"), "w") as f:
            f.write(text)
        entries.append((name, text))
    out = os.path.join(ROOT, "app", "window", "toolbar_icons_data.cpp")
    with open(out, "w") as f:
        f.write("// Generated by resources/icons/make_icons.py from the drawings there; do not edit.\n")
        f.write('#include "app/toolbar_icons.h"\n\nnamespace kx::app {\n\n')
        f.write("const IconSource kIconSources[] = {\n")
        for name, text in entries:
            f.write(f'    {{"{name}", R"svg({text})svg"}},\n')
        f.write("};\nconst size_t kIconSourceCount = sizeof kIconSources / sizeof kIconSources[0];\n\n}  // namespace kx::app\n")


if __name__ == "__main__":
    main()
    write_hicolor()
