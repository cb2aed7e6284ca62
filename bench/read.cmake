# Reading benchmark: readhst against plain line reading, and loading the keyed store.
add_executable(read_bench ${CMAKE_CURRENT_SOURCE_DIR}/read_bench.cpp)
target_link_libraries(read_bench PRIVATE pv_rawdata pv_instrument)
add_dependencies(read_bench make-examples)
target_compile_definitions(read_bench PRIVATE MAKE_EXAMPLES="$<TARGET_FILE:make-examples>"
                                              BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_custom_target(bench_read COMMAND read_bench DEPENDS read_bench USES_TERMINAL)
