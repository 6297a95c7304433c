# Every include in src/ follows the layers of the README's "Where things are"
# table.
add_test(NAME tools_include_layers
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-include-layers ${CMAKE_SOURCE_DIR})
# The check itself, on a small tree of its own.
add_test(NAME tools_include_layers_check
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/include_layers_check.sh ${CMAKE_SOURCE_DIR}/tools/check-include-layers)
