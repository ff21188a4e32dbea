#!/usr/bin/env python3
"""Writes the navigation-tree icons and the small header icons as SVG.

Every tree icon is a rounded tile in its branch's colour with a white glyph;
child entries carry a small white badge in the lower corner. Run from the
repository root: python3 resources/tools/make_icons.py
"""
import math
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "icons")

# Branch colours: (light, dark)
TEAL = ("#3fae8a", "#1d6e55")     # sending system
BLUE = ("#4a90d9", "#2358a0")     # mailboxes
AMBER = ("#f0a640", "#c46f12")    # groups
PURPLE = ("#9a6fcf", "#5f3d94")   # database
SLATE = ("#7c8fa3", "#465769")    # settings
CRIMSON = ("#e0605a", "#a8302d")  # help

W = 'stroke="#fff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round" fill="none"'
F = 'fill="#fff"'


def w(width):
    return W.replace('stroke-width="2.6"', f'stroke-width="{width}"')


def tile(colours, glyph, badge=None):
    light, dark = colours
    badge_svg = ""
    if badge:
        badge_svg = (
            f'<circle cx="37" cy="37" r="9" fill="#fff" stroke="{dark}" stroke-width="1.2"/>'
            + badge.replace("DARK", dark)
        )
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="50" height="50" viewBox="0 0 50 50">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{light}"/>
      <stop offset="1" stop-color="{dark}"/>
    </linearGradient>
    <linearGradient id="h" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fff" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#fff" stop-opacity="0"/>
    </linearGradient>
  </defs>
  <rect x="3" y="4" width="44" height="44" rx="10" fill="#000" fill-opacity="0.18"/>
  <rect x="3" y="2" width="44" height="44" rx="10" fill="url(#g)"/>
  <rect x="5" y="3.5" width="40" height="18" rx="8" fill="url(#h)"/>
  {glyph}
  {badge_svg}
</svg>
'''


def envelope(x, y, w, h):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="2" {W}/>'
            f'<path d="M{x+1} {y+1} L{x+w/2} {y+h*0.58} L{x+w-1} {y+1}" {W}/>')


def person(cx, cy, s=1.0):
    r = 4.2 * s
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" {F}/>'
            f'<path d="M{cx-7.5*s} {cy+13*s} a{7.5*s} {7.5*s} 0 0 1 {15*s} 0 z" {F}/>')


def gear(cx, cy, r_out, r_in, teeth, hole):
    pts = []
    for i in range(teeth * 2):
        a0 = math.pi * i / teeth
        r = r_out if i % 2 == 0 else r_in
        for da in (-0.16, 0.16):
            a = a0 + da * (math.pi / teeth) * 2.2
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in pts) + " Z"
    return (f'<path d="{d}" {F}/>'
            f'<circle cx="{cx}" cy="{cy}" r="{hole}" fill="url(#g)"/>')


def cylinder(cx, top, rx, ry, h):
    return (f'<path d="M{cx-rx} {top} v{h} a{rx} {ry} 0 0 0 {2*rx} 0 v{-h}" {W}/>'
            f'<ellipse cx="{cx}" cy="{top}" rx="{rx}" ry="{ry}" {W}/>'
            f'<path d="M{cx-rx} {top+h/2} a{rx} {ry} 0 0 0 {2*rx} 0" {W}/>')


B = 'stroke="DARK" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round" fill="none"'
BADGE_PLUS = f'<path d="M37 32.5 v9 M32.5 37 h9" {B}/>'
BADGE_OUT = f'<path d="M33 40 L41 34 M36 33.5 h5 v5" {B}/>'
BADGE_IN = f'<path d="M41 34 L33 40 M33 35 v5 h5" {B}/>'
BADGE_X = f'<path d="M33.5 33.5 L40.5 40.5 M40.5 33.5 L33.5 40.5" {B}/>'
BADGE_PEN = f'<path d="M33 41 l1 -3.5 l5.5 -5.5 l2.5 2.5 l-5.5 5.5 z" {B}/>'
BADGE_BLOCK = (f'<circle cx="37" cy="37" r="5" {B}/>'
               f'<path d="M33.5 40.5 L40.5 33.5" {B}/>')
BADGE_CYCLE = (f'<path d="M41.5 36 a4.6 4.6 0 1 1 -1.6 -3.4" {B}/>'
               f'<path d="M40.6 30.6 l-0.2 2.8 l2.8 -0.1" {B}/>')

ICONS = {
    # sending system, block list: a person the sends pass by
    27: (TEAL, person(22, 17, 1.05) + '<path d="M10 41 h24" ' + W + '/>', BADGE_BLOCK),
    # sending system: antenna mast with waves
    8: (TEAL, '<path d="M25 20 L19 40 M25 20 L31 40 M21.5 33 h7" ' + W + '/>'
              '<circle cx="25" cy="18" r="2.8" fill="#fff"/>'
              '<path d="M18 12 a9 9 0 0 0 0 12 M32 12 a9 9 0 0 1 0 12 M14 9 a14 14 0 0 0 0 18 M36 9 a14 14 0 0 1 0 18" ' + W + '/>', None),
    # connect to hardware: plug
    9: (TEAL, '<path d="M20 10 v8 M30 10 v8" ' + W + '/>'
              '<path d="M15 18 h20 v5 a10 10 0 0 1 -20 0 z" fill="#fff"/>'
              '<path d="M25 33 v5 q0 5 -6 5" ' + W + '/>', BADGE_OUT),
    # send message: paper plane
    1: (TEAL, '<path d="M11 24 L38 11 L31 38 L24 29 Z" fill="#fff"/>'
              '<path d="M24 29 L38 11 L21 27 Z" fill="#000" fill-opacity="0.18"/>'
              '<path d="M24 29 L23 36 L27.5 32" fill="#fff"/>', None),
    # SIM credit: SIM card
    15: (TEAL, '<path d="M16 10 h12 l7 7 v19 a2 2 0 0 1 -2 2 h-17 a2 2 0 0 1 -2 -2 v-24 a2 2 0 0 1 2 -2 z" ' + W + '/>'
               '<rect x="19" y="21" width="11" height="11" rx="1.5" fill="#fff"/>'
               '<path d="M19 26.5 h11 M24.5 21 v11" stroke="url(#g)" stroke-width="1.3"/>', BADGE_PLUS),
    # mailboxes: inbox tray
    6: (BLUE, '<path d="M11 27 l5 -13 h18 l5 13 v9 a2 2 0 0 1 -2 2 h-24 a2 2 0 0 1 -2 -2 z" ' + W + '/>'
              '<path d="M11 27 h8 l2 4 h8 l2 -4 h8" ' + W + '/>', None),
    11: (BLUE, envelope(9, 13, 26, 19), BADGE_OUT),
    25: (BLUE, envelope(9, 13, 26, 19), BADGE_X),
    12: (BLUE, envelope(9, 13, 26, 19), BADGE_IN),
    # phone memory: handset with a message on its screen
    21: (BLUE, '<rect x="15" y="8" width="18" height="31" rx="3.5" ' + W + '/>'
               '<path d="M22 35 h4" ' + W + '/>'
               '<rect x="18.5" y="14" width="11" height="8" rx="1" fill="#fff"/>'
               '<path d="M19 14.5 l5.5 4 l5.5 -4" stroke="url(#g)" stroke-width="1.2" fill="none"/>', None),
    # groups: three people
    4: (AMBER, person(16, 17, 0.8) + person(34, 17, 0.8) + person(25, 20, 1.0), None),
    19: (AMBER, person(18, 15, 0.85) + person(28, 18, 0.95), BADGE_PLUS),
    0: (AMBER, person(18, 15, 0.85) + person(28, 18, 0.95), BADGE_PEN),
    # database
    17: (PURPLE, cylinder(25, 14, 11, 4.5, 20), None),
    7: (PURPLE, cylinder(22, 13, 10, 4, 19), BADGE_CYCLE),
    # settings: sliders
    5: (SLATE, '<path d="M12 16 h26 M12 25 h26 M12 34 h26" ' + W + '/>'
               '<circle cx="19" cy="16" r="3.6" fill="#fff"/><circle cx="31" cy="25" r="3.6" fill="#fff"/>'
               '<circle cx="23" cy="34" r="3.6" fill="#fff"/>', None),
    14: (SLATE, gear(22, 22, 12, 9, 8, 4), None),
    23: (SLATE, '<path d="M17 22 v-5 a7 7 0 0 1 14 0 v5" ' + W + '/>'
                '<rect x="13" y="21" width="22" height="17" rx="3" fill="#fff"/>'
                '<circle cx="24" cy="28" r="2.4" fill="url(#g)"/><path d="M24 29 v4.5" stroke="url(#g)" stroke-width="2.4" stroke-linecap="round"/>', None),
    # help: question mark in a circle
    18: (CRIMSON, '<circle cx="25" cy="24" r="14" ' + W + '/>'
                  '<path d="M20.5 20 a4.6 4.6 0 1 1 6.5 4.2 q-2 1 -2 3.6" ' + W + '/>'
                  '<circle cx="25" cy="32" r="1.8" fill="#fff"/>', None),
    # requirements: clipboard with a check list
    20: (CRIMSON, '<rect x="13" y="11" width="21" height="27" rx="2.5" ' + W + '/>'
                  '<rect x="19" y="8.5" width="9" height="5" rx="1.5" fill="#fff"/>'
                  '<path d="M17 20 l2 2 l3 -3.5 M25 20.5 h5 M17 28 l2 2 l3 -3.5 M25 28.5 h5" ' + w(2) + '/>', None),
    # update: download arrow into a tray
    24: (CRIMSON, '<path d="M24 9 v17 M17 19 l7 7 l7 -7" ' + W + '/>'
                  '<path d="M12 27 v7 a3 3 0 0 0 3 3 h18 a3 3 0 0 0 3 -3 v-7" ' + W + '/>', None),
    # contact the company: globe
    22: (CRIMSON, '<circle cx="24" cy="23" r="13" ' + W + '/>'
                  '<ellipse cx="24" cy="23" rx="5.5" ry="13" ' + w(2) + '/>'
                  '<path d="M11 23 h26 M13.5 16 h21 M13.5 30 h21" ' + w(2) + '/>', None),
    # about: information sign
    10: (CRIMSON, '<circle cx="24" cy="23" r="13" ' + W + '/>'
                  '<circle cx="24" cy="16.5" r="2" fill="#fff"/>'
                  '<path d="M24 21.5 v9" ' + w(3) + '/>', None),
}


SMALL = {
    # hide the program: window sliding down into the task bar
    "hide": '''<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="4" y="5" width="24" height="17" rx="3" fill="#eaf5ea" stroke="#fff" stroke-width="1.5"/>
  <rect x="4" y="5" width="24" height="5" rx="2" fill="#7fbf8f"/>
  <path d="M16 13 v9 M11.5 18 l4.5 4.5 l4.5 -4.5" stroke="#1f4a30" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>
  <rect x="7" y="25.5" width="18" height="3" rx="1.5" fill="#fff"/>
</svg>
''',
    # a new message has arrived
    "new-message": '''<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="3" y="8" width="23" height="17" rx="2.5" fill="#fffbe6" stroke="#fff" stroke-width="1.2"/>
  <path d="M4 9.5 L14.5 18 L25 9.5" stroke="#c46f12" stroke-width="2" fill="none" stroke-linejoin="round"/>
  <circle cx="25" cy="8" r="5.5" fill="#e0453f" stroke="#fff" stroke-width="1.5"/>
  <path d="M25 5.3 v3.6" stroke="#fff" stroke-width="1.8" stroke-linecap="round"/>
  <circle cx="25" cy="11" r="0.9" fill="#fff"/>
</svg>
''',
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for index, (colours, glyph, badge) in ICONS.items():
        with open(os.path.join(OUT, f"tree-{index:02d}.svg"), "w") as f:
            f.write(tile(colours, glyph, badge))
    for name, svg in SMALL.items():
        with open(os.path.join(OUT, f"{name}.svg"), "w") as f:
            f.write(svg)


if __name__ == "__main__":
    main()
