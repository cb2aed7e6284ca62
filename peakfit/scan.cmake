# Scan-coordinate conversions (toftod, dtotof, toftocn) and their tests.
add_library(pv_scan ${CMAKE_CURRENT_LIST_DIR}/scan.cpp)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp)
  set(PV_SCAN_TEST_LIBS pv_scan)
  if(TARGET pv_rawdata)
    list(APPEND PV_SCAN_TEST_LIBS pv_rawdata)
  endif()
  pv_test(scan_test ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp LIBS ${PV_SCAN_TEST_LIBS})
endif()
