# The application starts as a tray application on a real X server and quits
# cleanly when told to.
add_test(NAME App_starts_and_quits
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/app_starts_and_quits.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_starts_and_quits PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The panel at the tray on its own X server, window manager and tray.
add_test(NAME App_panel_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/panel_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_panel_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Without a tray the panel shows at the top right and stays there.
add_test(NAME App_panel_without_tray_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/panel_without_tray_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_panel_without_tray_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The music browser in the running application: the Music key, the Sonos tab
# and typing into its search field.
add_test(NAME App_music_browser_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/music_browser_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_music_browser_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The Apple Music tabs in the running application: the Library tab lists the
# preview library and a search typed on the Search tab finds its song.
add_test(NAME App_apple_music_search_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/apple_music_search_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_apple_music_search_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The sign-in window on a local page: Tab goes from the page's e-mail field
# to its password field.
add_test(NAME App_sign_in_keyboard_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/sign_in_keyboard_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_sign_in_keyboard_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The panel from the keyboard: Tab to the room button, Return opens the rooms
# pane.
add_test(NAME App_keyboard_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/keyboard_end_to_end.sh $<TARGET_FILE:roomwright>)
set_tests_properties(App_keyboard_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
