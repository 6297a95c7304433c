# No coroutine hands kept state to QCoro by name (src/Platform/Tasks.h says
# why). The checker first proves itself on its own samples, bad and good.
add_test(NAME Platform_co_return_check_samples
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-co-return --self-test)
add_test(NAME Platform_co_return_check
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check-co-return ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/support)
