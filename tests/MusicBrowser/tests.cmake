# The music browser on a real X server: typing into the favourites search.
add_executable(music_browser_probe ${CMAKE_CURRENT_LIST_DIR}/music_browser_probe.cpp)
target_link_libraries(music_browser_probe PRIVATE roomwright-testsupport roomwright-ui)
add_test(NAME MusicBrowser_music_browser_typing
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/music_browser_typing.sh $<TARGET_FILE:music_browser_probe>)
set_tests_properties(MusicBrowser_music_browser_typing PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
