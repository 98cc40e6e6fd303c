"""Reads tools/chart_colours.txt, the chart colour table that the colour guide is drawn
from and the analysis service reads candles by. The service's build reads the same file
(tools/service/CMakeLists.txt) and accepts the same lines."""

import os
import re
from dataclasses import dataclass

TABLE_PATH = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "chart_colours.txt")
KINDS = ("bull", "bear", "plain", "off")
_CHANNEL = re.compile(r"0|[1-9][0-9]*")


@dataclass(frozen=True)
class ChartColour:
    kind: str  # bull, bear, plain or off
    rgb: tuple
    name: str  # the terminal's name of the colour
    setting: str  # the item on the Colors tab of the chart's properties
    role: str  # what it colours


def read_colour_table(path=TABLE_PATH):
    colours = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = [field.strip() for field in text.split("|")]
            if (len(fields) != 7 or fields[0] not in KINDS
                    or not all(_CHANNEL.fullmatch(c) and int(c) <= 255 for c in fields[1:4])
                    or not all(fields[4:])):
                raise ValueError("%s:%d: cannot read the line %r" % (path, number, text))
            colours.append(ChartColour(fields[0], tuple(int(c) for c in fields[1:4]),
                                       fields[4], fields[5], fields[6]))
    return colours


def colour_of(colours, setting):
    """The RGB value of the item named `setting`."""
    for colour in colours:
        if colour.setting == setting:
            return colour.rgb
    raise KeyError(setting)
