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
    controls = [o for o in reader.focusable() if not (reader.role(o) in ("filler", "panel") and o.get_child_count())]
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
    position = reader.named("spin button", "Track position")
    start = level(reader, position, 0)
    if reader.value(position)[2] <= 0:
        raise Failure("the track position has no length")
    since = reader.mark()
    reader.wait_for(lambda: reader.value(position)[0] >= start + 2, "the track playing on")
    ticks = reader.events_for(position, "object:property-change:accessible-value", since)
    if ticks:
        raise Failure(f"the track's position told {len(ticks)} steps as it played on")
    if notes_shown(reader, since):
        raise Failure(f"told as the track played on: {notes_shown(reader, since)}")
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


def focused_now(reader):
    """The innermost object that says it has the focus (a container that
    lends the focus to another says so too)."""
    return reader.wait_for(lambda: ([o for o in reader.walk() if reader.has(o, S.FOCUSED)] or [None])[-1], "the focus")


def containers(reader, obj):
    """What holds the object, innermost first, up to the application."""
    found = []
    parent = obj.get_parent()
    while parent is not None and reader.role(parent) != "application":
        found.append(reader.describe(parent))
        parent = parent.get_parent()
    return found


def says_where_at_launch(reader):
    """At launch the focus is named: the playing screen says the room and
    what plays there."""
    focus = focused_now(reader)
    if not reader.name(focus).strip() or "Night Window, Juniper Vale" not in reader.name(focus):
        raise Failure(f"the focus at launch is on {reader.describe(focus)} (in {containers(reader, focus)}), "
                      "which says not where the user is")


def values_read_as_shown(reader):
    """The position reads as its clock and moves with the arrows; the volume
    takes a slider's keys; the player face's state and clock are in the tree."""
    position = reader.named("spin button", "Track position")
    clock = re.compile(r"[0-9]+:[0-9]{2} of [0-9]+:[0-9]{2}")
    if not clock.fullmatch(reader.text(position) or ""):
        raise Failure(f"the track position reads {reader.text(position)!r}, not as its clock")
    labels = [reader.name(o) for o in reader.walk() if reader.role(o) == "label"]
    if not {"PLAYING", "PAUSED"} & set(labels) or not any(re.fullmatch(r"[0-9]+:[0-9]{2} / [0-9]+:[0-9]{2}", n)
                                                          for n in labels):
        raise Failure(f"the playing state and the time are not in the tree: {labels}")
    reader.act(position, "SetFocus")
    reader.wait_for(lambda: reader.has(position, S.FOCUSED), "the track position focused")
    for arrow in ("Up", "Down"):
        before = reader.value(position)[0]
        since = reader.mark()
        key_press(arrow)
        told(reader, position, "object:property-change:accessible-value", since, f"{arrow} seeking")
        reader.wait_for(lambda: (reader.value(position)[0] > before) == (arrow == "Up") and
                        reader.value(position)[0] != before, f"{arrow} moving the position")
    pill = reader.named("slider", "Volume")
    reader.act(pill, "SetFocus")
    reader.wait_for(lambda: reader.has(pill, S.FOCUSED), "the volume focused")
    start = reader.value(pill)[0]
    for name, want in (("Page_Down", max(0, start - 10)), ("Page_Up", min(100, max(0, start - 10) + 10)),
                       ("End", 100), ("Home", 0)):
        since = reader.mark()
        key_press(name)
        told(reader, pill, "object:property-change:accessible-value", since, f"{name} on the volume")
        reader.wait_for(lambda: reader.value(pill)[0] == want, f"{name} setting the volume to {want}")
    for _ in range(3):
        key_press("Page_Up")
    reader.wait_for(lambda: reader.value(pill)[0] == 30, "the volume back at 30")


def results_told(reader):
    """Each action's result is told once, in the words shown."""
    presses(reader, "push button", "Increase volume", re.compile(r"Volume [0-9]+%"), "the volume up told")
    presses(reader, "push button", "Decrease volume", re.compile(r"Volume [0-9]+%"), "the volume down told")
    pill = reader.named("slider", "Volume")
    for words in ("Volume dial open", "Volume dial closed"):
        since = reader.mark()
        reader.act(pill, "Press")
        told_once(reader, since, words, f"{words!r} told")
    grille = reader.named("check box", "Conversation")
    since = reader.mark()
    reader.act(grille, "Press")
    told_once(reader, since, re.compile(r"Restore volume\. Volume [0-9]+%"), "conversation on told")
    since = reader.mark()
    reader.act(reader.named("check box", "Restore volume"), "Press")
    told_once(reader, since, re.compile(r"Conversation\. Volume [0-9]+%"), "conversation off told")
    # A burst of tells loses no words: each is read again after the burst,
    # as a screen reader asks for the words a moment later.
    up = reader.named("push button", "Increase volume")
    down = reader.named("push button", "Decrease volume")
    since = reader.mark()
    for button in (up, down) * 3:
        reader.act(button, "Press")
        reader.pump(0.1)
    reader.pump(0.5)

    def words(source):
        try:
            return reader.name(source)
        except GLib.Error:
            return None
    sources = [e[1] for e in reader.events[since:] if e[0] == "object:state-changed:showing" and e[2] == 1
               and e[3].startswith("Volume ")]
    heard = [words(source) for source in sources]
    if len(heard) != 6 or not all(heard):
        raise Failure(f"a burst of six tells read again as {heard}")


def rooms_are_told(reader):
    """The rooms pane says it is the rooms; a room checked tells the apply
    row; Apply tells the group and leaves the focus on a named control."""
    title = reader.starting("push button", "Choose room, ")
    reader.act(title, "SetFocus")
    reader.wait_for(lambda: reader.has(title, S.FOCUSED), "the room title focused")
    since = reader.mark()
    key_press("Return")
    focus = reader.wait_for(lambda: next((e[1] for e in reader.events[since:] if e[0] == "object:state-changed:focused"
                                          and e[2] == 1), None), "the focus in the rooms pane")
    ancestors = []
    parent = focus
    while parent is not None and reader.role(parent) != "application":
        ancestors.append(reader.describe(parent))
        parent = parent.get_parent()
    if "panel 'Rooms'" not in ancestors:
        raise Failure(f"the rooms pane opened on {reader.describe(focus)}, said as none of {ancestors}")
    rows = [o for o in reader.walk() if reader.role(o) == "check box" and "selection" in reader.description(o)
            and not reader.has(o, S.CHECKED)]
    if not rows:
        raise Failure("no room outside the group to add")
    since = reader.mark()
    reader.act(rows[0], "Press")
    told_once(reader, since, re.compile(r"[0-9]+ rooms?\. Apply room group"), "the apply row told")
    apply = reader.named("push button", "Apply room group")
    reader.act(apply, "SetFocus")
    reader.wait_for(lambda: reader.has(apply, S.FOCUSED), "Apply focused")
    since = reader.mark()
    key_press("Return")
    told_once(reader, since, re.compile(r"Grouped: .+, .+"), "the group told")
    reader.wait_for(lambda: reader.find(lambda o: reader.has(o, S.FOCUSED) and reader.role(o) == "combo box"
                                        and reader.name(o).startswith("Music source, "), timeout=5),
                    "the focus on the source menu after Apply")
    reader.act(reader.named("push button", "Close rooms"), "Press")
    reader.named("slider", "Volume")


def notes_told(reader):
    """A note or an empty state that shows is told as it shows."""
    since = reader.mark()
    reader.act(reader.named("push button", "Morning news"), "Press")
    told_once(reader, since, "Connect to Sonos to save or play morning news.", "the news screen's note told")
    close = reader.named("push button", "Close morning news")
    ancestors = []
    parent = close.get_parent()
    while parent is not None and reader.role(parent) != "application":
        ancestors.append(reader.describe(parent))
        parent = parent.get_parent()
    if "panel 'Morning news'" not in ancestors:
        raise Failure(f"the news screen is said as none of {ancestors}")
    reader.act(close, "Press")
    reader.act(reader.named("push button", "Music"), "Press")
    for tab, field, words in (("Your Library", "Search your library", "No library results for “zq”."),
                              ("Sonos Favorites", None, "No matching favorites.")):
        reader.act(reader.named("page tab", tab), "Press")
        reader.wait_for(lambda: reader.has(reader.named("page tab", tab), S.SELECTED), f"{tab} chosen")
        box = (reader.named("text", field) if field else
               reader.find(lambda o: reader.role(o) == "text" and "earch" in reader.name(o), "the favourites' search"))
        since = reader.mark()
        Atspi.EditableText.set_text_contents(box, "zq")
        told_once(reader, since, words, f"{words!r} told")
        Atspi.EditableText.set_text_contents(box, "")
    reader.act(reader.named("push button", "Close music"), "Press")
    reader.named("slider", "Volume")


def album_shuffle_told(reader):
    """An album's Shuffle that leaves the same track playing still says what
    it did."""
    reader.act(reader.named("push button", "Music"), "Press")
    reader.act(reader.named("page tab", "Your Library"), "Press")
    reader.act(reader.named("push button", "Browse Harbour Lights"), "Press")
    shuffle = reader.find(lambda o: reader.role(o) == "push button" and reader.name(o).startswith("Shuffle"),
                          "the album's Shuffle")
    reader.act(shuffle, "Press")
    reader.wait_for(lambda: reader.has(shuffle, S.ENABLED), "the first shuffle done")
    reader.pump(0.5)
    since = reader.mark()
    reader.act(shuffle, "Press")
    told_once(reader, since, "Shuffle on. ", "a shuffle of the album playing told")
    reader.act(reader.named("push button", "Back"), "Press")
    reader.act(reader.named("push button", "Close music"), "Press")
    reader.named("slider", "Volume")


def second_start(reader):
    """Escape hides the panel; starting Roomwright again shows it with the
    keyboard on its first control, which is read."""
    pill = reader.named("slider", "Volume")
    reader.act(pill, "SetFocus")
    reader.wait_for(lambda: reader.has(pill, S.FOCUSED), "the volume focused")
    key_press("Escape")
    reader.wait_for(lambda: not reader.has(pill, S.SHOWING), "the panel hidden")
    since = reader.mark()
    subprocess.run([os.environ["ROOMWRIGHT_APP"], "-RoomwrightDemo"], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    focus = reader.wait_for(lambda: next((e for e in reader.events[since:] if e[0] == "object:state-changed:focused"
                                          and e[2] == 1 and e[3].startswith("Choose room, ")), None),
                            "the first control read as the panel comes back")
    if not reader.has(focus[1], S.FOCUSED):
        raise Failure("the first control lost the focus again")


def notes_shown(reader, since):
    """The words of every notification that showed since then (of those
    still there), as a screen reader heard them."""
    def note(event):
        kind, source, detail, name = event
        if kind != "object:state-changed:showing" or detail != 1:
            return False
        try:
            return reader.role(source) == "notification"
        except GLib.Error:
            return False
    return [e[3] for e in reader.events[since:] if note(e)]


def shown_note(reader, since, text):
    """The words of the notifications shown since then that start with the
    text (or match the pattern)."""
    def matches(name):
        return text.fullmatch(name) if isinstance(text, re.Pattern) else name.startswith(text)
    return [name for name in notes_shown(reader, since) if matches(name)]


def told_once(reader, since, text, what):
    """The text (or pattern) shows as a notification since then, once; the
    words told."""
    reader.wait_for(lambda: shown_note(reader, since, text), what)
    # Time for a second telling to come, were there one.
    reader.pump(0.5)
    told = shown_note(reader, since, text)
    if len(told) != 1:
        raise Failure(f"{what}: told {len(told)} times ({told})")
    return told[0]


def presses(reader, role, name, text, what):
    """Pressing the named control tells the text (or pattern) once; the words told."""
    control = reader.named(role, name)
    since = reader.mark()
    reader.act(control, "Press")
    return told_once(reader, since, text, what)


def what_plays(reader):
    """What plays is said on the playing screen's first stop and told as it
    changes; what each action does is told once, in the words shown."""
    first = "Night Window, Juniper Vale"
    room = reader.starting("push button", "Choose room, ")
    if reader.description(room) != first:
        raise Failure(f"the first stop says {reader.description(room)!r}, not what plays ({first!r})")
    presses(reader, "push button", "Pause", "Paused", "a pause told")
    presses(reader, "push button", "Play", "Playing", "playing told")
    track = re.compile(r"(?!Night Window,).+, Juniper Vale")
    second = presses(reader, "push button", "Next", track, "the next song told")
    reader.wait_for(lambda: reader.description(room) == second, f"the first stop saying {second!r}")
    # Back at once: a step to the song before; once past its first 3 s, a
    # restart, told as the position shown.
    previous = reader.find(lambda o: reader.role(o) == "push button"
                           and reader.name(o) in ("Previous song", "Restart song"), "the previous key")
    if reader.name(previous) == "Previous song":
        presses(reader, "push button", "Previous song", first, "the song before told")
    reader.named("push button", "Restart song", timeout=30)
    presses(reader, "push button", "Restart song", re.compile(r"0:00 of [0-9]+:[0-9]{2}"), "the restart told")
    presses(reader, "push button", "Show lyrics", "Lyrics shown", "the lyrics shown told")
    presses(reader, "push button", "Hide lyrics", "Lyrics hidden", "the lyrics hidden told")


def searching_is_told(reader):
    """Typing a search tells that it searches, then what it found as it arrives."""
    field = reader.named("text", "Search Apple Music")
    since = reader.mark()
    Atspi.EditableText.set_text_contents(field, "night")
    reader.wait_for(lambda: shown_note(reader, since, "Searching Apple Music"), "the search told as it starts")
    reader.wait_for(lambda: shown_note(reader, since, re.compile(r"[1-9][0-9]* results?")),
                    "the results told as they arrive")
    Atspi.EditableText.set_text_contents(field, "harbour")
    pushed_page(reader, reader.named("push button", "Browse Harbour Lights"), "Harbour Lights")
    Atspi.EditableText.set_text_contents(field, "")


def key_press(name):
    subprocess.run(["xdotool", "key", name], check=True)


def read_as_focused(reader, field, since, how):
    """The field's focus event came before any caret move of it since then:
    a caret move first, Orca 43 takes for the focus arriving and then reads
    nothing of the field."""
    told = [e[0] for e in reader.events[since:] if e[1] == field and (
        e[0] == "object:text-caret-moved" or (e[0] == "object:state-changed:focused" and e[2] == 1))]
    if not told or told[0] != "object:state-changed:focused":
        raise Failure(f"{reader.describe(field)} reached by {how}: {told or 'no focus event'}, not its focus first")


def tab_to_field(reader, start):
    """Tab from the control `start` to the next text field, which is read as
    it takes the focus; the field."""
    reader.act(start, "SetFocus")
    reader.wait_for(lambda: reader.has(start, S.FOCUSED), f"{reader.describe(start)} focused")
    since = reader.mark()
    for _ in range(8):
        focus, _ = key(reader, "Tab")
        if reader.role(focus) in ("text", "password text", "entry"):
            read_as_focused(reader, focus, since, "Tab")
            return focus
    raise Failure(f"Tab from {reader.describe(start)} reached no text field")


def pushed_page(reader, row, title):
    """A page opened from a row by the keyboard says its title as the focus
    goes in (its header, around Back, is a panel of that name), names every
    control it has, and going Back tells nothing again."""
    reader.act(row, "SetFocus")
    reader.wait_for(lambda: reader.has(row, S.FOCUSED), f"{reader.describe(row)} focused")
    since = reader.mark()
    key_press("Return")
    focus = reader.wait_for(lambda: next((e[1] for e in reader.events[since:] if e[0] == "object:state-changed:focused"
                                          and e[2] == 1 and e[3] == "Back"), None),
                            f"the focus on Back as the page {title!r} opens")
    ancestors = []
    parent = focus.get_parent()
    while parent is not None and reader.role(parent) != "application":
        ancestors.append(reader.describe(parent))
        parent = parent.get_parent()
    if f"panel {title!r}" not in ancestors:
        raise Failure(f"the page {title!r} is said as none of Back's containers: {ancestors}")
    every_control_named(reader, f"the page {title!r}")
    since = reader.mark()
    key_press("Return")
    reader.wait_for(lambda: reader.has(row, S.FOCUSED), f"the focus back on {reader.describe(row)}")
    if notes_shown(reader, since):
        raise Failure(f"Back from {title!r} told {notes_shown(reader, since)} again")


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
        # The tab's search field is read as Tab reaches it the first time.
        fields = [o for o in reader.focusable() if reader.role(o) == "text"]
        if fields:
            tab_to_field(reader, tab)
        if reader.name(tab) == "Your Library":
            pushed_page(reader, reader.named("push button", "Browse Harbour Lights"), "Harbour Lights")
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
    presses(reader, "push button", "Mute group", "Muted", "the group muted told")
    presses(reader, "push button", "Unmute group", "Unmuted", "the group unmuted told")
    presses(reader, "push button", "Pause group", "Paused", "the group paused told")
    presses(reader, "push button", "Play group", "Playing", "the group playing told")
    reader.act(reader.named("push button", "Close rooms"), "Press")
    reader.named("slider", "Volume")


def selects(reader, obj):
    """Press on a choice (a weekday) chooses or leaves it: it reads selected
    and checked, and the change is told once, as checked (which Orca speaks
    for a button; told as selected too, it would say both)."""
    before = reader.has(obj, S.SELECTED)
    since = reader.mark()
    reader.act(obj, "Press")
    told(reader, obj, "object:state-changed:checked", since, f"{reader.name(obj)} chosen or left")
    reader.wait_for(lambda: reader.has(obj, S.SELECTED) != before and reader.has(obj, S.CHECKED) != before,
                    f"{reader.name(obj)} selected and checked {not before}")
    if reader.events_for(obj, "object:state-changed:selected", since):
        raise Failure(f"{reader.name(obj)} told as selected besides checked")


def news_screen(reader):
    reader.act(reader.named("push button", "Morning news"), "Press")
    enabled = reader.named("check box", "Schedule enabled")
    every_control_named(reader, "the news screen")
    toggles(reader, enabled)
    toggles(reader, enabled)
    # The time, minutes of the day, is a spin box whose text is the time
    # shown, which is read as it moves; its name stays its label.
    time_of_day = reader.named("spin button", "Time")
    minutes = level(reader, time_of_day, 0, 24 * 60 - 1)

    def shown(value):
        return f"{int(value) // 60:02}:{int(value) % 60:02}"

    if reader.text(time_of_day) != shown(minutes):
        raise Failure(f"the news time at {minutes} reads {reader.text(time_of_day)!r}, not {shown(minutes)!r}")
    since = reader.mark()
    reader.act(time_of_day, "Increase")
    told(reader, time_of_day, "object:property-change:accessible-value", since, "the news time moved")
    later = reader.wait_for(lambda: reader.value(time_of_day)[0] != minutes and reader.value(time_of_day)[0],
                            "a later news time")
    reader.wait_for(lambda: reader.text(time_of_day) == shown(later), f"the later news time read as {shown(later)!r}")
    if reader.events_for(time_of_day, "object:property-change:accessible-name", since):
        raise Failure("the news time was renamed as it moved")
    # The part the arrows step, chosen with Left and Right, is told.
    reader.act(time_of_day, "SetFocus")
    reader.wait_for(lambda: reader.has(time_of_day, S.FOCUSED), "the news time focused")
    for arrow, part in (("Right", f"Minute, {shown(later)[3:]}"), ("Left", f"Hour, {shown(later)[:2]}")):
        since = reader.mark()
        key_press(arrow)
        told_once(reader, since, part, f"{arrow} telling {part!r}")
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
    # From Cancel one Tab goes into the page, to a field that is read: no
    # stop between them waits for another Tab, and what takes the focus on
    # the way (the web view's own widget, for a moment) has words.
    cancel = reader.named("push button", "Cancel")
    reader.act(cancel, "SetFocus")
    reader.wait_for(lambda: reader.has(cancel, S.FOCUSED), "Cancel focused")
    since = reader.mark()
    key_press("Tab")
    reader.pump(1.5)
    stops = [(reader.role(e[1]), e[3]) for e in reader.events[since:]
             if e[0] == "object:state-changed:focused" and e[2] == 1]
    if not stops or stops[-1][1] not in wanted:
        raise Failure(f"Tab from Cancel stopped at {stops}, not at once at a field of the page")
    if any(not name for _, name in stops):
        raise Failure(f"Tab from Cancel went through a focus with no name: {stops}")
    # Tab goes into the page as a screen reader hears it: a focus event from
    # a field, and each field read as Tab and Shift+Tab reach it.
    inside = set(wanted)
    for _ in range(6):
        since = reader.mark()
        field, name = key(reader, "Tab")
        if name in inside:
            break
    else:
        raise Failure("Tab never told a field of the sign-in page")
    fields = {"Email", "Password"}
    if name in fields:
        read_as_focused(reader, field, since, "Tab")
    for step, how in (("Tab", "Tab"), ("shift+Tab", "Shift+Tab")):
        since = reader.mark()
        field, name = key(reader, step)
        if name in fields:
            read_as_focused(reader, field, since, how)
    # The window: what holds the page just under the application.
    window = page
    while reader.role(window.get_parent()) != "application":
        window = window.get_parent()
    if "sign-in" not in reader.name(window):
        raise Failure(f"the sign-in window is titled {reader.name(window)!r}, which names no sign-in")
    key_press("Escape")
    reader.wait_for(lambda: not any(reader.role(o) == "document web" for o in reader.walk()), "Escape closing the sign-in window")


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


CHECKS = [says_where_at_launch, playing_screen, what_plays, values_read_as_shown, results_told, bass_level,
          music_browser, notes_told, rooms_pane, news_screen, note_appears, rooms_are_told, sign_in_window,
          second_start, desktop_widget, album_shuffle_told]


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
    # A notification without words is read as "notification." alone.
    empty = [i for i, name in enumerate(notes_shown(reader, 0)) if not name.strip()]
    if empty:
        raise Failure(f"{len(empty)} notifications showed without words")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "all"))
    except Failure as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
