#!/usr/bin/env bash
# The tray icon on a real desktop shell ($2: "gnome", GNOME Shell 43 in X11
# mode with its AppIndicator extension; "xfce", Xfce 4.18's xfwm4 and panel
# with its notification area), the application started after the shell
# ($3: "after"; then the shell restarts under it while the panel shows) or
# before it ("before"), in demo mode. Each time: the tray shows one icon of
# ours, drawn as the speaker (read off the screen: never the shell's
# placeholder, never a second icon beside it); a left click, a right click,
# a double click and a long click on it each toggle the panel once; a click
# on the icon while another application's window is active gives the panel
# the keyboard (the window manager's active window; Escape reaches it). A restart leaves
# the shown panel where it stands and the icon drawn as before; the icon
# that came with a shell started after the application is drawn as the one
# a later start gets. The desktop's logs name none of our windows and have
# no word about our item. The application runs with GTK's platform theme
# (qt6-gtk-platformtheme), as Qt loads it on these desktops where it is
# installed: GTK's helper window of our class is no icon of ours.
set -u
app="$1"
shell="$2"
order="$3"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
source "$(dirname "$0")/../support/desktop_shell.sh"
case "$shell" in
gnome)
    source "$(dirname "$0")/../support/gnome_shell.sh"
    require_tools gnome-shell gsettings
    [ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] || fail "missing GNOME Shell's AppIndicator extension"
    ;;
xfce)
    source "$(dirname "$0")/../support/xfce_panel.sh"
    require_tools xfwm4 xfce4-panel
    [ -n "$(ls /usr/lib/*/xfce4/panel/plugins/libsystray.so 2>/dev/null)" ] || fail "missing the panel's notification area"
    ;;
*) echo "no shell $shell"; exit 2 ;;
esac
require_tools Xvfb xdotool xwininfo xprop xmessage dbus-daemon gdbus python3
[ -n "$(ls /usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so 2>/dev/null)" ] || fail "missing qt6-gtk-platformtheme"
start_x_display 1600x1000
prepare_session

# The application, GTK's look asked for by name.
start_app() { start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true" QT_QPA_PLATFORMTHEME=gtk3; }
# Qt has loaded GTK's platform theme: the process maps its plugin, and GTK
# has made its client leader, a 10x10 window of our class.
gtk_helper_shown() { xwininfo -root -tree 2>/dev/null | grep -Eq '\("roomwright" "[^"]*"\) +10x10\+'; }
expect_gtk_theme() {
    grep -q '/libqgtk3\.so$' "/proc/$app_pid/maps" || fail "Qt did not load GTK's platform theme"
    until_true gtk_helper_shown || fail "no GTK helper window of ours: $(xwininfo -root -tree | grep -i roomwright)"
}

if [ "$order" = before ]; then
    # As at a login where the application starts before the desktop's
    # shell: the panel shows with no tray, the icon comes with the shell.
    start_app
    until_true mapped || fail "the panel did not show at start"
    expect_gtk_theme
    watch_panel_states
    start_shell
    expect_icon_taken "at start"
    expect_place_kept "under it"
    expect_one_speaker "at start"
    first_picture=$icon_picture
else
    start_shell
    start_app
    expect_gtk_theme
    expect_one_speaker "at start"
    first_picture=$icon_picture
    until_true mapped || fail "the panel did not show at start"
fi

clicks_toggle
expect_one_speaker "after the clicks" "$first_picture"
start_other_window
click_gives_keyboard

if [ "$order" = after ]; then
    # The shell restarts while the panel shows: the panel stays where it
    # stands, the new shell's tray gets the one icon, which toggles the
    # panel.
    click_toggles "a left click" 1
    mapped || fail "the panel is hidden before the restart"
    watch_panel_states
    relaunch_shell
    wait_for_shell
    expect_icon_taken "after the shell restarted"
    expect_place_kept "again"
    expect_one_speaker "after the shell restarted" "$first_picture"
    click_toggles "a left click after the restart" 1
    click_toggles "a right click after the restart" 3
fi

if [ "$order" = before ]; then
    # Started again with the shell running, the application gets the icon
    # the shell draws as it drew the first.
    expect_quiet_log
    quit_roomwright
    start_app
    expect_one_speaker "at a second start"
    pictures_alike "$icon_picture" "$first_picture" \
        || fail "the icon that came with the shell is not drawn as the one of a start with the shell running:$(picture_text "$first_picture")$(picture_text "$icon_picture")"
fi

expect_quiet_log
quit_roomwright
echo "on $shell, started $order the shell: one speaker icon, each click one toggle, the keyboard in the panel"
