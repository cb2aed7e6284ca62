# Profile benchmark: cost of prpcalc per function relative to expf. Run: the run_profile_bench target.
if(NOT DEFINED PV_BENCH_DIR)
  set(PV_BENCH_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endif()
add_executable(profile_bench ${PV_BENCH_DIR}/profile_bench.cpp)
target_link_libraries(profile_bench PRIVATE pv_profile)
add_custom_target(run_profile_bench COMMAND profile_bench DEPENDS profile_bench USES_TERMINAL)
