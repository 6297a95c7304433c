# The speaker finder against a real avahi-daemon in private namespaces. Needs
# root; skipped otherwise.
add_executable(Sonos_speaker_finder_probe ${CMAKE_CURRENT_LIST_DIR}/speaker_finder_probe.cpp)
target_link_libraries(Sonos_speaker_finder_probe PRIVATE roomwright-testsupport)
add_test(NAME Sonos_speaker_finder_avahi
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/speaker_finder_avahi.sh $<TARGET_FILE:Sonos_speaker_finder_probe>)
set_tests_properties(Sonos_speaker_finder_avahi PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# The token's keychain item against a real Secret Service (gnome-keyring in a
# private D-Bus session). Built apart from the tst_* tests because it only
# means something inside its wrapper; skipped where no keyring can start.
add_executable(Sonos_keychain_integration ${CMAKE_CURRENT_LIST_DIR}/keychain_integration.cpp)
target_link_libraries(Sonos_keychain_integration PRIVATE roomwright-testsupport)
add_test(NAME Sonos_keychain_integration
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/with-keyring.sh $<TARGET_FILE:Sonos_keychain_integration>)
set_tests_properties(Sonos_keychain_integration PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The sign-in window loads its web view from the roomwright-signin module,
# which it looks for next to the program: link it beside the test.
if(TARGET roomwright-signin)
    add_dependencies(Views_tst_sonos_login_window roomwright-signin)
    add_custom_command(TARGET Views_tst_sonos_login_window POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:roomwright-signin>
            $<TARGET_FILE_DIR:Views_tst_sonos_login_window>/$<TARGET_FILE_NAME:roomwright-signin>)
endif()
