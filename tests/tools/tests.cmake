# Every include in src/ follows the layers of the README's "Where things are"
# table.
add_test(NAME tools_include_layers
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-include-layers ${CMAKE_SOURCE_DIR})
# The check itself, on a small tree of its own.
add_test(NAME tools_include_layers_check
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/include_layers_check.sh ${CMAKE_SOURCE_DIR}/tools/check-include-layers)
# The check reads an include written with angle brackets, and a file whose
# name holds a space, each on a tree of its own.
foreach(case IN ITEMS angle-brackets space-in-name)
    add_test(NAME tools_include_layers_${case}
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/include_layers_case.sh ${CMAKE_SOURCE_DIR}/tools/check-include-layers ${case})
endforeach()

# A StatusNotifier tray (watcher, host and its panel) for the end-to-end
# checks of the tray icon.
add_executable(roomwright-fake-status-tray ${CMAKE_CURRENT_LIST_DIR}/fake_status_tray.cpp)
target_link_libraries(roomwright-fake-status-tray PRIVATE Qt6::Widgets Qt6::DBus roomwright-x11)
