"""Arranges the monitors through GNOME Shell's display settings
(org.gnome.Mutter.DisplayConfig on the session bus), as its Settings do:
mutter puts back its own arrangement when another client changes the
outputs with RandR.

    python3 gnome_displays.py CONNECTOR:WIDTHxHEIGHT:X:Y[:primary] ...
        the monitors named on, each in its mode of that size at that place
        (pixels), the one marked the primary one; every other one off
"""

import re
import subprocess
import sys

CALL = ["gdbus", "call", "--timeout", "10", "--session", "-d", "org.gnome.Mutter.DisplayConfig",
        "-o", "/org/gnome/Mutter/DisplayConfig", "-m"]


def main():
    state = subprocess.run(CALL + ["org.gnome.Mutter.DisplayConfig.GetCurrentState"], check=True,
                           capture_output=True, text=True).stdout
    serial = re.match(r"\(uint32 (\d+),", state).group(1)
    logical = []
    for given in sys.argv[1:]:
        connector, size, x, y, *rest = given.split(":")
        # The connector's modes follow its name, up to the next monitor's.
        start = state.find("(('%s'," % connector)
        if start < 0:
            sys.exit("no monitor %s in %s" % (connector, state))
        end = state.find("(('", start + 1)
        modes = state[start:end if end > 0 else len(state)]
        mode = re.search(r"'(%s@[0-9.]+)'" % re.escape(size), modes)
        if not mode:
            sys.exit("no mode %s for %s" % (size, connector))
        primary = "true" if rest and rest[0] == "primary" else "false"
        logical.append("(%s, %s, 1.0, uint32 0, %s, [('%s', '%s', @a{sv} {})])" % (x, y, primary, connector, mode.group(1)))
    subprocess.run(CALL + ["org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, "1",
                           "[%s]" % ", ".join(logical), "@a{sv} {}"], check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
