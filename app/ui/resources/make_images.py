#!/usr/bin/env python3
"""Writes the viewer's pictures as SVG files into img/ (run from this folder).

Glyphs are white on transparent; the skinned buttons tint them and put them on their four
plates (normal, highlighted, pressed, disabled) when they build their strips. The other pictures
are drawn in their final colours. The output is committed; rerun after changing a picture.
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "img")
W = 'stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round" fill="none"'
F = 'fill="#fff"'


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{body}\n</svg>\n')


def glyph(body):
    return svg(32, 32, body)


GLYPHS = {
    # transport
    "tb_start": f'<rect x="6" y="9" width="2.6" height="14" {F}/><path d="M17 9 L9 16 L17 23 Z" {F}/><path d="M26 9 L18 16 L26 23 Z" {F}/>',
    "tb_prev": f'<rect x="9" y="9" width="2.6" height="14" {F}/><path d="M23 9 L13 16 L23 23 Z" {F}/>',
    "tb_play": f'<path d="M11 8 L24 16 L11 24 Z" {F}/>',
    "tb_pause": f'<rect x="10" y="8" width="4" height="16" rx="1" {F}/><rect x="18" y="8" width="4" height="16" rx="1" {F}/>',
    "tb_slow": (f'<path d="M6 9 L16 16 L6 23 Z" {F}/>'
                '<text x="23" y="21" font-family="DejaVu Sans, sans-serif" font-size="12" font-weight="bold" '
                'text-anchor="middle" fill="#fff">\u00bd</text>'),
    "tb_fast": f'<path d="M6 9 L15 16 L6 23 Z" {F}/><path d="M16 9 L25 16 L16 23 Z" {F}/>',
    "tb_next": f'<path d="M9 9 L19 16 L9 23 Z" {F}/><rect x="20.4" y="9" width="2.6" height="14" {F}/>',
    "tb_still": f'<path d="M6 11 h5 l2-3 h6 l2 3 h5 v13 h-20 Z" {W}/><circle cx="16" cy="17" r="4" {W}/>',
    "tb_join": f'<rect x="4.5" y="12" width="12" height="8" rx="4" {W}/><rect x="15.5" y="12" width="12" height="8" rx="4" {W}/>',
    "tb_convert": f'<path d="M9 23 h-1 a5 5 0 0 1 0-10 a7 7 0 0 1 13-2 a5.5 5.5 0 0 1 3 12 h-1" {W}/><path d="M16 25 v-10 M12 19 l4-4 l4 4" {W}/>',
    "tb_save": f'<path d="M7 7 h15 l3 3 v15 h-18 Z" {W}/><rect x="11" y="7" width="9" height="6" {W}/><path d="M16 16 v7 M12.5 19.5 l3.5 3.5 l3.5-3.5" {W}/>',
    "tb_zoom": f'<circle cx="14" cy="14" r="7" {W}/><path d="M19 19 l6 6 M11 14 h6 M14 11 v6" {W}/>',
    "tb_model": f'<circle cx="16" cy="16" r="9" {W}/><ellipse cx="16" cy="16" rx="4" ry="9" {W}/><path d="M7 16 h18" {W}/>',
    "tb_flip": f'<path d="M6 16 h20" stroke="#fff" stroke-width="1.6" stroke-dasharray="2 2"/><path d="M16 6 l-5 6 h10 Z M16 26 l-5-6 h10 Z" {F}/>',
    "tb_mirror": f'<path d="M16 6 v20" stroke="#fff" stroke-width="1.6" stroke-dasharray="2 2"/><path d="M6 16 l6-5 v10 Z M26 16 l-6-5 v10 Z" {F}/>',
    "tb_map": f'<path d="M5 9 l7-3 l8 3 l7-3 v17 l-7 3 l-8-3 l-7 3 Z M12 6 v17 M20 9 v17" {W}/>',
    "tb_browse": f'<path d="M5 10 h8 l2 2 h12 v12 h-22 Z" {W}/><path d="M5 15 h22" {W}/>',
    "tb_delete": f'<path d="M8 10 h16 M13 10 v-3 h6 v3 M10 10 l1 15 h10 l1-15" {W}/><path d="M14 14 v8 M18 14 v8" {W}/>',
    "tb_settings": (f'<circle cx="16" cy="16" r="4" {W}/>'
                    f'<path d="M16 5 v4 M16 23 v4 M5 16 h4 M23 16 h4 M8.2 8.2 l2.8 2.8 M21 21 l2.8 2.8 '
                    f'M8.2 23.8 l2.8-2.8 M21 11 l2.8-2.8" {W}/><circle cx="16" cy="16" r="8" {W}/>'),
    "tb_csv": (f'<rect x="6" y="7" width="20" height="18" rx="1.5" {W}/>'
               f'<path d="M6 12.5 h20 M6 18 h20 M13 7 v18 M19.5 7 v18" stroke="#fff" stroke-width="1.4"/>'),
    "tb_switch": (f'<rect x="4" y="9" width="11" height="9" {W}/><rect x="17" y="14" width="11" height="9" {W}/>'
                  f'<path d="M13 24 h5 M19 8 h-5" {W}/>'),
    # caption buttons
    "cap_close": f'<path d="M11 11 l10 10 M21 11 l-10 10" {W}/>',
    "cap_max": f'<rect x="10" y="10" width="12" height="12" {W}/>',
    "cap_restore": f'<rect x="9" y="13" width="10" height="10" {W}/><path d="M13 13 v-4 h10 v10 h-4" {W}/>',
    "cap_min": f'<path d="M10 21 h12" {W}/>',
    # control panel
    "pad_up": f'<path d="M16 8 l9 12 h-18 Z" {F}/>',
    "pad_down": f'<path d="M16 24 l9-12 h-18 Z" {F}/>',
    "pad_left": f'<path d="M8 16 l12-9 v18 Z" {F}/>',
    "pad_right": f'<path d="M24 16 l-12-9 v18 Z" {F}/>',
    "pad_centre": f'<circle cx="16" cy="16" r="8" {W}/><path d="M16 11 v10 M11 16 h10" {W}/>',
}


def pin(colour, label):
    """Map pin 24 × 34 with a letter or a symbol."""
    body = (f'<path d="M12 33 C12 33 1 19 1 12 a11 11 0 0 1 22 0 C23 19 12 33 12 33 Z" '
            f'fill="{colour}" stroke="#222" stroke-width="1"/>')
    if label == "star":
        body += ('<path d="M12 5 l2 4.6 5 .5 -3.8 3.3 1.1 4.9 -4.3-2.6 -4.3 2.6 1.1-4.9 -3.8-3.3 5-.5 Z" '
                 'fill="#fff"/>')
    elif label == "up":
        body += '<path d="M12 6 l6 10 h-12 Z" fill="#fff"/>'
    elif label == "down":
        body += '<path d="M12 17 l6-10 h-12 Z" fill="#fff"/>'
    else:
        body += (f'<text x="12" y="16.5" font-family="DejaVu Sans, sans-serif" font-size="12" '
                 f'font-weight="bold" text-anchor="middle" fill="#fff">{label}</text>')
    return svg(24, 34, body)


def dashes(w, h, colour, count):
    step = w / count
    body = "".join(f'<rect x="{i * step + 1:.1f}" y="{h / 2 - 1.5:.1f}" width="{step - 3:.1f}" '
                   f'height="3" fill="{colour}"/>' for i in range(count))
    return svg(w, h, body)


def logo(w, h, family, warning=False):
    word = "KV20" if family == 20 else "KV21"
    body = (f'<rect width="{w}" height="{h}" fill="#000"/>'
            f'<g transform="translate({w / 2 - 60},{h / 2 - (26 if warning else 14)})">'
            '<circle cx="14" cy="14" r="13" fill="none" stroke="#5d70a8" stroke-width="3"/>'
            '<circle cx="14" cy="14" r="5" fill="#a8b8e8"/>'
            '<path d="M22 22 l7 7" stroke="#5d70a8" stroke-width="4" stroke-linecap="round"/>'
            '<text x="36" y="21" font-family="DejaVu Sans, sans-serif" font-size="20" '
            f'font-weight="bold" fill="#e8e8ee">{word}</text></g>')
    if warning:
        body += (f'<g transform="translate({w / 2 - 118},{h / 2 + 14})">'
                 '<path d="M10 0 l10 18 h-20 Z" fill="#f2c230"/>'
                 '<path d="M10 5 v7" stroke="#000" stroke-width="2"/><circle cx="10" cy="15" r="1.2" fill="#000"/>'
                 '<text x="28" y="14" font-family="DejaVu Sans, sans-serif" font-size="10" fill="#e8e8ee">'
                 'No internet connection: map unavailable</text></g>')
    return svg(w, h, body)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {}
    for name, body in GLYPHS.items():
        files[name] = glyph(body)

    # Dialog close button: a small cross.
    files["dlg_close"] = svg(12, 12, '<path d="M3 3 l6 6 M9 3 l-6 6" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/>')
    # Check box frames (12 × 12 each): normal, highlighted, checked, disabled.
    def box(stroke, fill, tick):
        b = f'<rect x="1" y="1" width="10" height="10" rx="1.5" fill="{fill}" stroke="{stroke}" stroke-width="1.2"/>'
        if tick:
            b += f'<path d="M3.2 6.2 l2 2 l3.8-4.4" stroke="{tick}" stroke-width="1.6" fill="none" stroke-linecap="round"/>'
        return b
    files["check"] = svg(48, 12, "".join(
        f'<g transform="translate({i * 12},0)">{b}</g>' for i, b in enumerate([
            box("#b0b0b0", "#2a2a2a", None), box("#ffffff", "#3c4a5e", None),
            box("#8fa2e0", "#5d70a8", "#ffffff"), box("#606060", "#303030", None)])))
    def radio(stroke, fill, dot):
        b = f'<circle cx="6" cy="6" r="5" fill="{fill}" stroke="{stroke}" stroke-width="1.2"/>'
        if dot:
            b += f'<circle cx="6" cy="6" r="2.4" fill="{dot}"/>'
        return b
    files["radio"] = svg(48, 12, "".join(
        f'<g transform="translate({i * 12},0)">{b}</g>' for i, b in enumerate([
            radio("#606060", "#ffffff", None), radio("#5d70a8", "#eef1fb", None),
            radio("#5d70a8", "#ffffff", "#5d70a8"), radio("#a0a0a0", "#e0e0e0", None)])))

    # Slider parts (height 10): played, remaining, thumb, pressed thumb.
    for prefix, played in (("movie", "#5d70a8"), ("volume", "#4f9a6a")):
        files[f"{prefix}_played"] = svg(16, 10, f'<rect y="3" width="16" height="4" fill="{played}"/>')
        files[f"{prefix}_rest"] = svg(16, 10, '<rect y="3" width="16" height="4" fill="#4a4a4a"/>')
        files[f"{prefix}_thumb"] = svg(10, 10, '<rect x="1" width="8" height="10" rx="2" fill="#d8d8d8"/>')
        files[f"{prefix}_thumb_down"] = svg(10, 10, '<rect x="1" width="8" height="10" rx="2" fill="#ffffff" stroke="#8fa2e0"/>')

    # Information panel.
    files["panel_bg"] = svg(720, 77, '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
                            '<stop offset="0" stop-color="#2b2e36"/><stop offset="1" stop-color="#121318"/>'
                            '</linearGradient></defs><rect width="720" height="77" fill="url(#g)"/>')
    files["dash_date"] = dashes(180, 14, "#ffffff", 14)
    files["dash_x"] = dashes(50, 14, "#00ff00", 3)
    files["dash_y"] = dashes(50, 14, "#ff0000", 3)
    files["dash_z"] = dashes(50, 14, "#8080ff", 3)
    files["dash_speed"] = dashes(36, 14, "#ffffff", 3)
    files["dash_volt"] = svg(34, 16, '<text x="17" y="13" font-family="DejaVu Sans, sans-serif" font-size="14" '
                             'text-anchor="middle" fill="#ffffff">--.-</text>')
    for name, text in (("label_hd", "R-HD"), ("label_fhd", "R-FHD")):
        files[name] = svg(56, 16, '<rect x="0.5" y="0.5" width="55" height="15" rx="3" fill="#1b1d22" stroke="#9aa6c8"/>'
                          f'<text x="28" y="12" font-family="DejaVu Sans, sans-serif" font-size="10" '
                          f'font-weight="bold" text-anchor="middle" fill="#e8e8ee">{text}</text>')
    mic = ('<rect x="9" y="3" width="6" height="11" rx="3" fill="#e8e8ee"/>'
           '<path d="M6 11 a6 6 0 0 0 12 0 M12 17 v3 M9 20 h6" stroke="#e8e8ee" stroke-width="1.6" fill="none"/>')
    files["mic_on"] = svg(24, 24, mic + '<path d="M20 7 a6 6 0 0 1 0 8 M2 7 a6 6 0 0 0 0 8" stroke="#6fd08c" stroke-width="1.6" fill="none"/>')
    files["mic"] = svg(24, 24, mic)
    files["mic_off"] = svg(24, 24, mic + '<path d="M4 4 l16 16" stroke="#ff5a5a" stroke-width="2"/>')
    files["gps"] = svg(24, 24, '<rect x="8" y="8" width="8" height="8" transform="rotate(45 12 12)" fill="#e8e8ee"/>'
                       '<rect x="1" y="10" width="6" height="4" fill="#7fa7e8"/><rect x="17" y="10" width="6" height="4" fill="#7fa7e8"/>'
                       '<path d="M15 20 a4 4 0 0 0 5-5 M15 23 a7 7 0 0 0 8-8" stroke="#6fd08c" stroke-width="1.4" fill="none"/>')

    # Logos (map window frame and main window).
    files["logo_kv20"] = logo(320, 180, 20)
    files["logo_kv20_warn"] = logo(320, 180, 20, warning=True)
    files["logo_kv21"] = logo(320, 180, 21)
    files["logo_kv21_warn"] = logo(320, 180, 21, warning=True)

    # Acceleration graph backgrounds and the star mark.
    lanes = "".join(f'<path d="M52 {y} H656" stroke="#555" stroke-width="1"/>' for y in (12, 35, 58))
    caps = "".join(f'<text x="20" y="{y + 4}" font-family="DejaVu Sans, sans-serif" font-size="11" '
                   f'font-weight="bold" fill="{c}">{t}</text>' for y, c, t in
                   ((12, "#00ff00", "X"), (35, "#ff0000", "Y"), (58, "#8080ff", "Z")))
    files["graph_kv20"] = svg(656, 70, f'<rect width="656" height="70" fill="#14141e"/>{lanes}{caps}')
    grid = "".join(f'<path d="M{x} 0 V120" stroke="#2c2c40"/>' for x in range(52, 640, 40))
    grid += "".join(f'<path d="M52 {y} H640" stroke="#2c2c40"/>' for y in range(0, 120, 20))
    files["graph_kv21"] = svg(640, 120, f'<rect width="640" height="120" fill="#14141e"/>{grid}'
                              '<path d="M52 60 H640" stroke="#fff" stroke-dasharray="2 3"/>')
    files["star"] = svg(11, 11, '<rect width="11" height="11" fill="rgb(20,20,40)"/>'
                        '<path d="M5.5 0.5 l1.4 3.3 3.6.3 -2.7 2.3 .8 3.5 -3.1-1.9 -3.1 1.9 .8-3.5 -2.7-2.3 3.6-.3 Z" fill="#fff"/>')

    # Zoom cursor (32 × 32): magnifier with a plus, dark outline for light pictures.
    files["zoom_cursor"] = svg(32, 32, '<circle cx="13" cy="13" r="9" fill="rgba(255,255,255,0.15)" stroke="#000" stroke-width="4"/>'
                               '<circle cx="13" cy="13" r="9" fill="none" stroke="#fff" stroke-width="2"/>'
                               '<path d="M20 20 l9 9" stroke="#000" stroke-width="5" stroke-linecap="round"/>'
                               '<path d="M20 20 l9 9" stroke="#fff" stroke-width="3" stroke-linecap="round"/>'
                               '<path d="M9 13 h8 M13 9 v8" stroke="#fff" stroke-width="2"/>')

    # Map pins by event kind and their shadow.
    for name, colour, label in (("pin_g", "#e03131", "G"), ("pin_m", "#2f9e44", "M"),
                                ("pin_e", "#f2c230", "E"), ("pin_p", "#7048e8", "P"),
                                ("pin_hash", "#7048e8", "#"), ("pin_o", "#f2c230", "O"),
                                ("pin_r", "#f76707", "R"), ("pin_star", "#1c7ed6", "star"),
                                ("pin_up", "#d6336c", "up"), ("pin_down", "#2f9e44", "down")):
        files[name] = pin(colour, label)
    files["pin_shadow"] = svg(49, 32, '<ellipse cx="18" cy="26" rx="16" ry="5" fill="rgba(0,0,0,0.35)" '
                              'transform="skewX(-30) translate(14,0)"/>')

    # Folder-tree trigger icons: a folder symbol with one letter picture laid over it for each
    # trigger a folder holds. Every letter has its own cell, so any set of them combines.
    def folder(w):
        return (f'<path d="M1 2.5 h{w * 0.35:.1f} l1.5 1.5 h{w * 0.65 - 4.5:.1f} v7 h-{w - 2} Z" '
                'fill="#f2c230" stroke="#9c7a12" stroke-width="0.8"/>')

    def letter(w, h, x, y, ch, colour):
        return svg(w, h, f'<text x="{x}" y="{y}" font-family="DejaVu Sans, sans-serif" font-size="7" '
                         f'font-weight="bold" text-anchor="middle" fill="{colour}">{ch}</text>')

    files["tree_base_kv20"] = svg(20, 26, folder(20))
    files["tree_base_kv21"] = svg(24, 26, folder(24))
    # Two rows of letters below the folder (which ends at 10), with a pixel clear of every edge
    # so that no letter is cut at any scale.
    kv20_cells = {"M": (5.5, 17), "G": (14.5, 17), "P": (5.5, 24.5), "S": (14.5, 24.5)}
    kv21_cells = {"M": (4.5, 17), "G": (12, 17), "P": (19.5, 17), "S": (4.5, 24.5), "O": (12, 24.5),
                  "R": (19.5, 24.5)}
    colours = {"M": "#2f9e44", "G": "#e03131", "P": "#1c7ed6", "S": "#7048e8", "O": "#e64980", "R": "#f76707"}
    for ch, (x, y) in kv20_cells.items():
        files[f"tree_{ch.lower()}_kv20"] = letter(20, 26, x, y, ch, colours[ch])
    for ch, (x, y) in kv21_cells.items():
        files[f"tree_{ch.lower()}_kv21"] = letter(24, 26, x, y, ch, colours[ch])

    # Program icon.
    files["app_icon"] = svg(64, 64, '<rect x="2" y="2" width="60" height="60" rx="12" fill="#262a33"/>'
                            '<circle cx="30" cy="30" r="17" fill="none" stroke="#8fa2e0" stroke-width="5"/>'
                            '<circle cx="30" cy="30" r="7" fill="#e8e8ee"/>'
                            '<path d="M42 42 l10 10" stroke="#8fa2e0" stroke-width="7" stroke-linecap="round"/>')

    for name, text in sorted(files.items()):
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(os.path.dirname(OUT), "images.qrc"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/skin">\n')
        for name in sorted(files):
            f.write(f'  <file alias="{name}.svg">img/{name}.svg</file>\n')
        f.write("</qresource>\n</RCC>\n")
    print(len(files), "pictures")


if __name__ == "__main__":
    main()
