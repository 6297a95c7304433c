# A guest session against a real avahi-daemon in private namespaces. Needs
# root; skipped otherwise.
add_executable(Session_guest_house_avahi_probe ${CMAKE_CURRENT_LIST_DIR}/guest_house_avahi_probe.cpp)
target_link_libraries(Session_guest_house_avahi_probe PRIVATE roomwright-testsupport)
add_test(NAME Session_guest_house_avahi
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/guest_house_avahi.sh $<TARGET_FILE:Session_guest_house_avahi_probe>)
set_tests_properties(Session_guest_house_avahi PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
