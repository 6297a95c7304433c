# A script that drives the running application (its first argument; any
# others follow it), with the unit tests' time limit; exit 77 (no X server
# could start) skips it.
function(add_app_script_test name script)
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/${script} $<TARGET_FILE:roomwright> ${ARGN})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endfunction()

# The application starts as a tray application on a real X server and quits
# cleanly when told to.
add_app_script_test(App_starts_and_quits app_starts_and_quits.sh)

# The panel at the tray on its own X server, window manager and tray.
add_app_script_test(App_panel_end_to_end panel_end_to_end.sh)

# The panel at display scales, on common laptop screens whose work area is
# shorter than the playing screen (1366×768 at 1.25, 1600×1000 at 1.5,
# 1920×1080 at 1.75), on one where every screen fits (2560×1600 at 2) and on
# one a little short of the playing screen, which gives up its spare room
# there and shows whole, with no scroll bar (1280×739 at 1): at 1.5 and 1.75
# the window manager rounds the window to Qt's resize step; it draws, keeps
# drawing and answers clicks, also after it changes size, and every control
# of its screens lies within the pointer's reach.
foreach(run "1.25;1366x768" "1.5;1600x1000" "1.75;1920x1080" "2;2560x1600" "1;1280x739;spare")
    list(GET run 0 scale)
    list(GET run 1 screen)
    set(spare "")
    list(LENGTH run fields)
    if(fields GREATER 2)
        list(GET run 2 spare)
    endif()
    add_app_script_test(App_panel_scale_${scale}_end_to_end panel_scale_end_to_end.sh ${scale} ${screen} ${spare})
endforeach()

# Without a tray the panel shows at the top right and stays there.
add_app_script_test(App_panel_without_tray_end_to_end panel_without_tray_end_to_end.sh)

# The music browser in the running application: the Music key, the Sonos tab
# and typing into its search field.
add_app_script_test(App_music_browser_end_to_end music_browser_end_to_end.sh)

# The Apple Music tabs in the running application: the Library tab lists the
# preview library and a search typed on the Search tab finds its song.
add_app_script_test(App_apple_music_search_end_to_end apple_music_search_end_to_end.sh)

# The sign-in window on a local page: Tab goes from the page's e-mail field
# to its password field.
add_app_script_test(App_sign_in_keyboard_end_to_end sign_in_keyboard_end_to_end.sh)

# Signed in as root, "Connect Sonos" leaves the web engine's sandbox as it is
# and tells what to do in the panel; the application keeps running.
add_app_script_test(App_sign_in_as_root_end_to_end sign_in_as_root_end_to_end.sh)

# The panel from the keyboard: Tab to the room button, Return opens the rooms
# pane.
add_app_script_test(App_keyboard_end_to_end keyboard_end_to_end.sh)

# Keyboard only through every view of the panel the layout audit's crawl
# finds: each focus stop whole and ringed on screen, panes, pages and sheets
# opened by Return on their first control, twice, giving the focus back when
# closed.
add_test(NAME App_keyboard_walk_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyboard_walk_end_to_end.sh $<TARGET_FILE:roomwright>
        $<TARGET_FILE:App_tst_layout_audit>)
set_tests_properties(App_keyboard_walk_end_to_end PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

# The tray icon on a StatusNotifier tray that starts after the application
# or before it: its clicks, its icon, a restart of the tray, an embedding
# tray beside it.
foreach(start IN ITEMS late early)
    add_test(NAME App_status_notifier_tray_${start}_end_to_end
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/status_notifier_tray_end_to_end.sh $<TARGET_FILE:roomwright>
            $<TARGET_FILE:roomwright-fake-status-tray> ${start})
    set_tests_properties(App_status_notifier_tray_${start}_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()

# A session taken for a Wayland one: the panel placed from the tray's
# Activate, never the pointer, and hidden when another window is made active.
add_test(NAME App_wayland_session_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/wayland_session_end_to_end.sh $<TARGET_FILE:roomwright>
        $<TARGET_FILE:roomwright-fake-status-tray>)
set_tests_properties(App_wayland_session_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The tray icon on real desktop shells, GNOME Shell (X11) with its
# AppIndicator extension and Xfce's panel, the application started after
# the shell (which then restarts under it) or before it: one icon, drawn as
# the speaker; a left, a right and a double click each one toggle; a click
# gives the panel the keyboard from another application's window; the
# panel keeps its place while the shell starts or restarts; no warning
# about our windows or item in the desktop's logs.
foreach(shell IN ITEMS gnome xfce)
    foreach(order IN ITEMS after before)
        add_app_script_test(App_tray_on_${shell}_${order}_end_to_end tray_on_desktop_end_to_end.sh ${shell} ${order})
    endforeach()
endforeach()

# What a screen reader reads and does over the real AT-SPI bus, screen by
# screen: names, roles, values, states and the events that tell changes.
add_app_script_test(App_screen_reader_end_to_end screen_reader_end_to_end.sh $<TARGET_FILE:roomwright-widget-host>)

# The panel on a laptop with an external monitor (Xorg's dummy driver, one
# RandR output each), at the scales 1 and 1.25: with Xfce's panel or trayer
# on either monitor, in three arrangements, the pointer on the other, the
# panel hangs from the tray icon whole on its monitor at launch, after a
# click, for a second start and for a link, over no dock; it moves as the
# desktop's panels and monitors change only when it must. The second run
# of each scale: Xfce's panel along either side, and a tray that shows the
# icon at the screen's origin before its place, also one that starts after
# the application.
foreach(scale IN ITEMS 1 1.25)
    add_app_script_test(App_panel_on_monitors_${scale}_end_to_end panel_on_monitors_end_to_end.sh ${scale})
    add_app_script_test(App_panel_on_monitors_${scale}_sides_and_late_end_to_end panel_on_monitors_end_to_end.sh ${scale}
        sides-and-late)
endforeach()

# A tray that misses the icon's first request to be taken in gets the next.
add_app_script_test(App_tray_missing_a_request_end_to_end tray_missing_a_request_end_to_end.sh)

# A StatusNotifier tray and an embedding tray both running when the
# application starts (Plasma with xembedsniproxy): the icon shows on the
# StatusNotifier tray only, never offered to the embedding one, and a click
# on it toggles the panel.
add_test(NAME App_both_trays_at_start_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/both_trays_at_start_end_to_end.sh $<TARGET_FILE:roomwright>
        $<TARGET_FILE:roomwright-fake-status-tray>)
set_tests_properties(App_both_trays_at_start_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Each rule of when the panel hides and when it stays, where a user meets
# it: beside an embedding tray (a press on the icon or the panel, another
# window made active, a double click told by the X server's time however
# late it arrives) and a StatusNotifier one (a call after its release, a
# late call, a double click slower than the wait, ContextMenu heard before
# its press and the pointer's slack, a second start during a press).
add_test(NAME App_click_away_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/click_away_end_to_end.sh $<TARGET_FILE:roomwright>
        $<TARGET_FILE:roomwright-fake-status-tray>)
set_tests_properties(App_click_away_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
