# The speaker finder against a real avahi-daemon in private namespaces. Needs
# root; skipped otherwise.
add_executable(Sonos_speaker_finder_probe ${CMAKE_CURRENT_LIST_DIR}/speaker_finder_probe.cpp)
target_link_libraries(Sonos_speaker_finder_probe PRIVATE roomwright-testsupport)
add_test(NAME Sonos_speaker_finder_avahi
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/speaker_finder_avahi.sh $<TARGET_FILE:Sonos_speaker_finder_probe>)
set_tests_properties(Sonos_speaker_finder_avahi PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
