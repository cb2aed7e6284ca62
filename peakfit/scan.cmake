# Scan-coordinate conversions (toftod, dtotof, toftocn) and their tests.
add_library(pv_scan ${CMAKE_CURRENT_LIST_DIR}/scan.cpp)
target_link_libraries(pv_scan PUBLIC pv_common)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp)
  pv_test(scan_test ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp LIBS pv_scan)
  # The round trips are also checked against the raw-data reader's forward conversion.
  if(TARGET pv_rawdata AND TARGET pv_dialogue)
    target_link_libraries(scan_test PRIVATE pv_rawdata)
    target_compile_definitions(scan_test PRIVATE POWVIEW_HAVE_RAWDATA)
  endif()
endif()
