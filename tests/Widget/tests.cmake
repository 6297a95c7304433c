# The widget plugin loaded the way the host loads it; this program links the
# host's parts and the record, not the widget itself.
add_executable(Widget_plugin_loader ${CMAKE_CURRENT_LIST_DIR}/plugin_loader.cpp)
target_link_libraries(Widget_plugin_loader PRIVATE roomwright-widget-hosting Qt6::Test)
target_compile_definitions(Widget_plugin_loader PRIVATE ROOMWRIGHT_WIDGET_PLUGIN_DIR="$<TARGET_FILE_DIR:roomwright-widget>")
add_dependencies(Widget_plugin_loader roomwright-widget)
add_test(NAME Widget_plugin_loader COMMAND Widget_plugin_loader)
set_tests_properties(Widget_plugin_loader PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DISPLAY=")

# The host program on its own X server: reload requests, the window's states.
add_executable(widget_reload_probe ${CMAKE_CURRENT_LIST_DIR}/widget_reload_probe.cpp)
target_link_libraries(widget_reload_probe PRIVATE roomwright-widget-reload)
add_test(NAME Widget_host_end_to_end
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/widget_host_end_to_end.sh
        $<TARGET_FILE:roomwright-widget-host> $<TARGET_FILE:widget_reload_probe>)
set_tests_properties(Widget_host_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
