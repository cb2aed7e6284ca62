# The peak-fitting mode (fitpeaks, its listing and results file) and its tests.
add_library(pv_peakfit ${CMAKE_CURRENT_LIST_DIR}/fit.cpp ${CMAKE_CURRENT_LIST_DIR}/output.cpp)
target_link_libraries(pv_peakfit PUBLIC
  pv_coeffs pv_editors pv_scan pv_refine pv_plot pv_profile pv_dialogue pv_common)
pv_test(fit_test ${CMAKE_CURRENT_LIST_DIR}/fit_test.cpp LIBS pv_peakfit)
