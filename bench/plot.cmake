# Plot benchmark: the P command (hardcopy B, no screen) against reading the same bank.
add_executable(plot_bench ${CMAKE_CURRENT_SOURCE_DIR}/plot_bench.cpp)
target_link_libraries(plot_bench PRIVATE pv_plot pv_rawdata)
add_dependencies(plot_bench make-examples)
target_compile_definitions(plot_bench PRIVATE MAKE_EXAMPLES="$<TARGET_FILE:make-examples>"
                                              BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_custom_target(bench_plot COMMAND plot_bench DEPENDS plot_bench USES_TERMINAL)
