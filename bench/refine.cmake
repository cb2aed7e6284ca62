# Refinement benchmark: straightforward versus blocked normal-matrix accumulation.
if(TARGET pv_refine)
  add_executable(refine_bench ${CMAKE_CURRENT_LIST_DIR}/refine_bench.cpp)
  target_link_libraries(refine_bench PRIVATE pv_refine)
endif()
