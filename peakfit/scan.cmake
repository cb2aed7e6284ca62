# Scan-coordinate conversions (toftod, dtotof, toftocn) and their tests.
add_library(pv_scan ${CMAKE_CURRENT_LIST_DIR}/scan.cpp)
target_link_libraries(pv_scan PUBLIC pv_common pv_rawdata pv_profile)
pv_test(scan_test ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp LIBS pv_scan)
