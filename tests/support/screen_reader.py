"""Reads the running application as a screen reader does: over the AT-SPI
bus, with libatspi (the library Orca reads through), its tree of objects with
their roles, names, states and values, and the events it sends.

Used by tests/App/screen_reader_end_to_end.sh:

    reader = Reader("roomwright")
    pill = reader.find(lambda o: reader.role(o) == "slider" and reader.name(o) == "Volume")
    reader.act(pill, "Increase")
    reader.wait_for(lambda: reader.events_for(pill, "object:property-change:accessible-value"))
"""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


class Failure(Exception):
    pass


# The roles of what a user reaches: a focusable object with another role (a
# filler, a panel, an unknown) says nothing of what it is.
CONTROL_ROLES = {"push button", "check box", "toggle button", "slider", "combo box", "page tab", "text",
                 "entry", "password text", "spin button", "radio button", "link", "list item", "menu item",
                 "scroll bar", "table cell", "tree item", "document web"}

EVENTS = ["object:state-changed", "object:property-change:accessible-value", "object:property-change:accessible-name",
          "object:children-changed", "object:text-caret-moved", "focus:"]


class Reader:
    def __init__(self, application, timeout=20):
        self.events = []
        self._listener = Atspi.EventListener.new(self._record)
        for kind in EVENTS:
            self._listener.register(kind)
        self.timeout = timeout
        self.app = self.application(application)

    def application(self, name):
        """The root of the application of that name, once it is on the bus."""
        return self.wait_for(lambda: self._application(name), f"{name} on the AT-SPI bus")

    def _record(self, event):
        try:
            self.events.append((event.type, event.source, event.detail1, self.name(event.source)))
        except GLib.Error:
            pass

    def _application(self, name):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app and (app.get_name() or "").lower() == name:
                return app
        return None

    def pump(self, seconds=0.05):
        """Runs the event loop for a moment, so the bus's events come in."""
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)

    def wait_for(self, condition, what="the condition", timeout=None):
        end = time.monotonic() + (timeout or self.timeout)
        while True:
            try:
                value = condition()
            except GLib.Error:
                # An object went while it was read (a screen closing).
                value = None
            if value:
                return value
            if time.monotonic() > end:
                raise Failure(f"timed out waiting for {what}")
            self.pump()

    # What a screen reader reads of one object.
    @staticmethod
    def role(obj):
        return obj.get_role_name()

    @staticmethod
    def name(obj):
        return obj.get_name() or ""

    @staticmethod
    def description(obj):
        return obj.get_description() or ""

    @staticmethod
    def has(obj, state):
        return obj.get_state_set().contains(state)

    @staticmethod
    def text(obj):
        """The text of an object with a text interface (a field, a spin box), else None."""
        iface = obj.get_text_iface()
        if iface is None:
            return None
        return Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))

    @staticmethod
    def value(obj):
        iface = obj.get_value_iface()
        if iface is None:
            return None
        return iface.get_current_value(), iface.get_minimum_value(), iface.get_maximum_value()

    @staticmethod
    def actions(obj):
        iface = obj.get_action_iface()
        if iface is None:
            return []
        return [iface.get_action_name(i) for i in range(iface.get_n_actions())]

    def act(self, obj, action):
        iface = obj.get_action_iface()
        names = self.actions(obj)
        if action not in names:
            raise Failure(f"{self.describe(obj)} has no action {action} (has {names})")
        iface.do_action(names.index(action))

    def describe(self, obj):
        return f"{self.role(obj)} {self.name(obj)!r}"

    def walk(self, root=None, showing_only=True):
        """Every object under root (the application), depth first."""
        found = []
        stack = [root or self.app]
        while stack:
            obj = stack.pop()
            try:
                count = obj.get_child_count()
            except GLib.Error:
                continue
            for i in reversed(range(count)):
                try:
                    child = obj.get_child_at_index(i)
                    if child is None or (showing_only and not self.has(child, Atspi.StateType.SHOWING)):
                        continue
                except GLib.Error:
                    continue
                found.append(child)
                stack.append(child)
        return found

    def find(self, match, what=None, timeout=None):
        return self.wait_for(lambda: next((o for o in self.walk() if match(o)), None),
                             what or "an object", timeout)

    def named(self, role, name, timeout=None):
        return self.find(lambda o: self.role(o) == role and self.name(o) == name, f"{role} {name!r}", timeout)

    def starting(self, role, prefix, timeout=None):
        return self.find(lambda o: self.role(o) == role and self.name(o).startswith(prefix),
                         f"{role} named {prefix!r}…", timeout)

    def focusable(self):
        return [o for o in self.walk() if self.has(o, Atspi.StateType.FOCUSABLE)
                and self.has(o, Atspi.StateType.VISIBLE)]

    def events_for(self, obj, kind, since=0):
        return [e for e in self.events[since:] if e[0].startswith(kind) and e[1] == obj]

    def mark(self):
        return len(self.events)
