# Instrument profile coefficients: reading the sets and lookup table, listing, command T.
add_library(pv_coeffs ${CMAKE_CURRENT_LIST_DIR}/coeffs.cpp)
target_link_libraries(pv_coeffs PUBLIC pv_editors pv_dialogue pv_common)
pv_test(coeffs_test ${CMAKE_CURRENT_LIST_DIR}/coeffs_test.cpp LIBS pv_coeffs)
