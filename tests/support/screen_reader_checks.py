"""The screen-reader checks of tests/App/screen_reader_end_to_end.sh, one
function per screen, each starting and ending on the playing screen, run in
order; the argument names one to run alone, or "dump" prints what the
reader finds (after pressing the controls named in "dump:Music:Close music").
"""

import os
import re
import shutil
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from screen_reader import CONTROL_ROLES, Failure, Reader

S = Atspi.StateType


def every_control_named(reader, screen):
    # A scroll view or a sheet takes a click's focus as the keyboard's home
    # among its controls; it is no control itself.
    controls = [o for o in reader.focusable() if not (reader.role(o) == "filler" and o.get_child_count())]
    bad = [reader.describe(o) for o in controls if not reader.name(o).strip() or reader.role(o) not in CONTROL_ROLES]
    if bad:
        raise Failure(f"{screen}: controls without a name or a control's role: {bad}")


def told(reader, obj, kind, since, what):
    reader.wait_for(lambda: reader.events_for(obj, kind, since), f"{what} ({kind} from {reader.describe(obj)})")


def level(reader, obj, low, high=None):
    """The object's value, checked to run from low to high (to any top when
    high is None) and to lie within its range."""
    value = reader.value(obj)
    if value is None:
        raise Failure(f"{reader.describe(obj)} has no value")
    current, minimum, maximum = value
    if minimum != low or (high is not None and maximum != high):
        raise Failure(f"{reader.describe(obj)} runs {minimum}…{maximum}, not {low}…{high}")
    if not minimum <= current <= maximum:
        raise Failure(f"{reader.describe(obj)} is at {current}, outside {minimum}…{maximum}")
    return current


def toggles(reader, obj):
    """Press on a toggle turns it over, and the change is told."""
    before = reader.has(obj, S.CHECKED)
    since = reader.mark()
    reader.act(obj, "Press")
    told(reader, obj, "object:state-changed:checked", since, f"{reader.name(obj)} turned over")
    reader.wait_for(lambda: reader.has(obj, S.CHECKED) != before, f"{reader.name(obj)} checked {not before}")


def playing_screen(reader):
    every_control_named(reader, "the playing screen")
    previous = reader.find(lambda o: reader.role(o) == "push button"
                           and reader.name(o) in ("Previous song", "Restart song"), "the previous key")
    quiet = reader.mark()
    # The volume, in percent, moved by its action and told.
    pill = reader.named("slider", "Volume")
    volume = level(reader, pill, 0, 100)
    since = reader.mark()
    reader.act(pill, "Increase")
    told(reader, pill, "object:property-change:accessible-value", since, "the volume moved")
    reader.wait_for(lambda: reader.value(pill)[0] == min(volume + 2, 100), f"the volume at {volume + 2}")
    # The track's position, in seconds of its length: playing on, it is read
    # when asked, not told every second; a seek is told.
    position = reader.named("slider", "Track position")
    start = level(reader, position, 0)
    if reader.value(position)[2] <= 0:
        raise Failure("the track position has no length")
    since = reader.mark()
    reader.wait_for(lambda: reader.value(position)[0] >= start + 2, "the track playing on")
    ticks = reader.events_for(position, "object:property-change:accessible-value", since)
    if ticks:
        raise Failure(f"the track's position told {len(ticks)} steps as it played on")
    since = reader.mark()
    reader.act(position, "Increase")
    told(reader, position, "object:property-change:accessible-value", since, "a seek")
    for name in ("Shuffle", "Repeat"):
        key = reader.named("check box", name)
        toggles(reader, key)
        toggles(reader, key)
    reader.named("check box", "Conversation")
    # The room title says the room.
    reader.starting("push button", "Choose room, ")
    # The track's title and artist are labels.
    labels = [reader.name(o) for o in reader.walk() if reader.role(o) == "label" and reader.name(o)]
    if len(labels) < 2:
        raise Failure(f"the now-playing texts are not labels: {labels}")
    # The previous key's name is set again only when it changes (it stays
    # "Restart song" while the track plays on).
    renamed = reader.events_for(previous, "object:property-change:accessible-name", quiet)
    if renamed:
        raise Failure(f"the previous key was renamed {len(renamed)} times, to {[e[3] for e in renamed][:4]}")


def shown_note(reader, since, text):
    """The names of the notifications shown since then whose name starts
    with the text (or matches the pattern), among those still there."""
    def note(event):
        kind, source, detail, name = event
        if kind != "object:state-changed:showing" or detail != 1:
            return False
        if not (text.fullmatch(name) if isinstance(text, re.Pattern) else name.startswith(text)):
            return False
        try:
            return reader.role(source) == "notification"
        except GLib.Error:
            return False
    return [e[3] for e in reader.events[since:] if note(e)]


def searching_is_told(reader):
    """Typing a search tells that it searches, then what it found as it arrives."""
    field = reader.named("text", "Search Apple Music")
    since = reader.mark()
    Atspi.EditableText.set_text_contents(field, "night")
    reader.wait_for(lambda: shown_note(reader, since, "Searching Apple Music"), "the search told as it starts")
    reader.wait_for(lambda: shown_note(reader, since, re.compile(r"[1-9][0-9]* results?")),
                    "the results told as they arrive")
    Atspi.EditableText.set_text_contents(field, "")


def favourites_are_named(reader):
    """A Sonos favourite's row is a button named by the favourite."""
    rows = reader.wait_for(lambda: [o for o in reader.walk() if reader.description(o) == "Play in your selected room"],
                           "the favourites' rows")
    bad = [reader.describe(r) for r in rows if reader.role(r) != "push button" or not reader.name(r)]
    if bad:
        raise Failure(f"favourites' rows that are no named buttons: {bad}")


def music_browser(reader):
    reader.act(reader.named("push button", "Music"), "Press")
    tabs = reader.wait_for(lambda: [o for o in reader.walk() if reader.role(o) == "page tab"], "the music tabs")
    lists = {reader.role(t.get_parent()) for t in tabs}
    if lists != {"page tab list"}:
        raise Failure(f"the tabs are not in a page tab list: {lists}")
    # A reader counts "2 of 4" among the list's children: the tabs alone.
    source_list = tabs[0].get_parent()
    others = [reader.describe(source_list.get_child_at_index(i)) for i in range(source_list.get_child_count())
              if reader.role(source_list.get_child_at_index(i)) != "page tab"]
    if others or source_list.get_child_count() != 4:
        raise Failure(f"the music tabs' list holds {source_list.get_child_count()} children, {others} no tabs")
    for tab in [t for t in tabs if t.get_parent() == tabs[0].get_parent()]:
        if not reader.has(tab, S.SELECTED):
            since = reader.mark()
            reader.act(tab, "Press")
            told(reader, tab, "object:state-changed:selected", since, f"the tab {reader.name(tab)} chosen")
        reader.wait_for(lambda: [reader.name(t) for t in tabs if reader.has(t, S.SELECTED)] == [reader.name(tab)]
                        or None, f"{reader.name(tab)} the only chosen tab of its list")
        every_control_named(reader, f"the music browser's {reader.name(tab)} tab")
        if reader.name(tab) == "Apple Music Catalog":
            searching_is_told(reader)
        if reader.name(tab) == "Sonos Favorites":
            favourites_are_named(reader)
    reader.act(reader.named("push button", "Close music"), "Press")
    reader.named("slider", "Volume")


def rooms_pane(reader):
    reader.act(reader.starting("push button", "Choose room, "), "Press")
    reader.starting("combo box", "Music source, ")
    every_control_named(reader, "the rooms pane")
    sliders = [o for o in reader.walk() if reader.role(o) == "slider"]
    if not sliders:
        raise Failure("the rooms pane shows no volume")
    for slider in sliders:
        level(reader, slider, 0, 100)
    # A room row is a check box, checked while the room is in the group.
    rows = [o for o in reader.walk() if "selection" in reader.description(o)
            or "must remain selected" in reader.description(o)]
    grouped = [r for r in rows if reader.role(r) == "check box" and reader.has(r, S.CHECKED) and reader.has(r, S.SELECTED)]
    if not grouped:
        raise Failure(f"no room row says it is in the group: {[reader.describe(r) for r in rows]}")
    reader.act(reader.named("push button", "Close rooms"), "Press")
    reader.named("slider", "Volume")


def selects(reader, obj):
    """Press on a choice (a weekday) chooses or leaves it, and the change is
    told both ways: selected, and checked (which Orca speaks for a button)."""
    before = reader.has(obj, S.SELECTED)
    since = reader.mark()
    reader.act(obj, "Press")
    for kind in ("object:state-changed:selected", "object:state-changed:checked"):
        told(reader, obj, kind, since, f"{reader.name(obj)} chosen or left")
    reader.wait_for(lambda: reader.has(obj, S.SELECTED) != before and reader.has(obj, S.CHECKED) != before,
                    f"{reader.name(obj)} selected and checked {not before}")


def news_screen(reader):
    reader.act(reader.named("push button", "Morning news"), "Press")
    enabled = reader.named("check box", "Schedule enabled")
    every_control_named(reader, "the news screen")
    toggles(reader, enabled)
    toggles(reader, enabled)
    # The time, a number of minutes that moves, is read as it shows after its label.
    time_of_day = reader.starting("slider", "Time, ")
    minutes = level(reader, time_of_day, 0, 24 * 60 - 1)

    def shown(value):
        return f"Time, {int(value) // 60:02}:{int(value) % 60:02}"

    if reader.name(time_of_day) != shown(minutes):
        raise Failure(f"the news time at {minutes} reads {reader.name(time_of_day)!r}, not {shown(minutes)!r}")
    since = reader.mark()
    reader.act(time_of_day, "Increase")
    for kind in ("object:property-change:accessible-value", "object:property-change:accessible-name"):
        told(reader, time_of_day, kind, since, "the news time moved")
    later = reader.wait_for(lambda: reader.value(time_of_day)[0] != minutes and reader.value(time_of_day)[0],
                            "a later news time")
    reader.wait_for(lambda: reader.name(time_of_day) == shown(later), f"the later news time read as {shown(later)!r}")
    level(reader, reader.named("slider", "News volume"), 0, 100)
    for picker in ("News", "Language", "Room"):
        reader.starting("combo box", picker + ", ")
    sunday = reader.named("check box", "Sunday")
    selects(reader, sunday)
    selects(reader, sunday)
    reader.act(reader.named("push button", "Close morning news"), "Press")
    reader.named("slider", "Volume")


def note_appears(reader):
    """A note that appears unasked is a notification that shows."""
    since = reader.mark()
    reader.act(reader.named("push button", "Connect Sonos"), "Press")
    reader.wait_for(lambda: shown_note(reader, since, "Could not connect to Sonos"), "the note shown as a notification")


def key(reader, name):
    """Presses a key on the active window; the name of what then has the focus."""
    since = reader.mark()
    subprocess.run(["xdotool", "key", name], check=True)
    focus = reader.wait_for(lambda: [e for e in reader.events[since:]
                                     if e[0] == "object:state-changed:focused" and e[2] == 1], f"the focus after {name}")
    return focus[-1][1], focus[-1][3]


def bass_line(reader, options, name):
    """Opens the options menu's Bass submenu from the options button; the
    submenu's level line (read as it is) and its line of that name."""
    since = reader.mark()
    subprocess.run(["xdotool", "key", "Return"], check=True)
    reader.wait_for(lambda: [e for e in reader.events[since:] if e[0] == "object:state-changed:showing"
                             and reader.role(e[1]) == "popup menu"], "the options menu")
    for _ in range(12):
        _, line = key(reader, "Down")
        if line == "Bass":
            break
    else:
        raise Failure("the options menu has no Bass line the keys reach")
    entry, line = key(reader, "Right")
    level = entry.get_parent().get_child_at_index(0)
    if line != reader.name(level) or reader.has(level, S.ENABLED):
        raise Failure(f"the Bass submenu opened on {line!r}, not on its level line {reader.name(level)!r}")
    for _ in range(4):
        if key(reader, "Down")[1] == name:
            return reader.name(level)
    raise Failure(f"the Bass submenu has no line {name!r} the keys reach")


def bass_level(reader):
    """The Bass submenu opens on its level line; a step, which closes the
    menu, tells the new level."""
    options = reader.named("push button", "App options")
    reader.act(options, "SetFocus")
    reader.wait_for(lambda: reader.has(options, S.FOCUSED), "the options button focused")
    for name, step in (("Increase bass", 1), ("Decrease bass", -1)):
        before = int(bass_line(reader, options, name))
        since = reader.mark()
        subprocess.run(["xdotool", "key", "Return"], check=True)
        after = f"Bass {max(-10, min(before + step, 10)):+d}"
        reader.wait_for(lambda: after in shown_note(reader, since, "Bass"),
                        f"{name} telling {after!r}")
        reader.wait_for(lambda: reader.has(options, S.FOCUSED), "the menu closed, the focus back on its button")


def sign_in_window(reader):
    """The sign-in window shows its page's fields, and Tab tells where it is."""
    shutil.copy(os.environ["SIGN_IN_KEYS"], os.environ["SIGN_IN_KEYS_AT"])
    reader.act(reader.named("push button", "Connect Sonos"), "Press")
    page = reader.find(lambda o: reader.role(o) == "document web" and reader.name(o) == "Sign in",
                       "the sign-in page's document", timeout=90)
    fields = reader.wait_for(lambda: {reader.name(o): reader.role(o) for o in reader.walk(page)
                                      if reader.role(o) in ("text", "entry", "password text", "push button")},
                             "the page's fields")
    wanted = {"Email": ("text", "entry"), "Password": ("password text",), "Sign in": ("push button",)}
    for name, roles in wanted.items():
        if fields.get(name) not in roles:
            raise Failure(f"the sign-in page shows {fields}, not {name} as one of {roles}")
    every_control_named(reader, "the sign-in window")
    # Tab goes into the page as a screen reader hears it: a focus event from a field.
    inside = set(wanted)
    for _ in range(6):
        since = reader.mark()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        focus = reader.wait_for(lambda: [e for e in reader.events[since:]
                                         if e[0] == "object:state-changed:focused" and e[2] == 1], "a focus event")
        if focus[-1][3] in inside:
            break
    else:
        raise Failure("Tab never told a field of the sign-in page")
    reader.act(reader.named("push button", "Cancel"), "Press")
    reader.wait_for(lambda: not any(reader.role(o) == "document web" for o in reader.walk()), "the sign-in window gone")


def desktop_widget(reader):
    """The desktop widget's texts are labels and its links named buttons."""
    host = reader.application("roomwright-widget-host")
    objects = reader.wait_for(lambda: [o for o in reader.walk(host) if reader.role(o) in ("label", "push button")],
                              "the widget's texts")
    labels = [reader.name(o) for o in objects if reader.role(o) == "label"]
    for text in ("Night Window", "Juniper Vale"):
        if text not in labels:
            raise Failure(f"the widget does not read {text!r}: {labels}")
    if not {"Playing", "Not playing"} & set(labels):
        raise Failure(f"the widget does not say whether the room plays: {labels}")
    links = [o for o in objects if reader.role(o) == "push button"]
    bad = [reader.describe(o) for o in links if not reader.name(o) or "Press" not in reader.actions(o)]
    if not links or bad:
        raise Failure(f"the widget's links are not named buttons that press: {bad or 'none'}")


CHECKS = [playing_screen, bass_level, music_browser, rooms_pane, news_screen, note_appears, sign_in_window,
          desktop_widget]


def dump(reader):
    for obj in reader.walk():
        states = [s.value_nick for s in (S.FOCUSABLE, S.CHECKED, S.SELECTED) if reader.has(obj, s)]
        print(reader.describe(obj), repr(reader.description(obj)), reader.value(obj), reader.actions(obj), states)


def main(which):
    reader = Reader("roomwright")
    reader.named("slider", "Volume")
    if which.startswith("dump"):
        # "dump:Name:Other name" presses those first, each given a moment to
        # change the screen (a look for the developer, no check).
        for name in which.split(":")[1:]:
            reader.act(reader.find(lambda o: reader.name(o).startswith(name) and "Press" in reader.actions(o),
                                   name), "Press")
            reader.pump(1)
        dump(reader)
        return 0
    # One check alone when named ("news_screen").
    for check in [c for c in CHECKS if which in ("all", c.__name__)]:
        print(check.__name__.replace("_", " "))
        check(reader)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "all"))
    except Failure as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
