# Given as CMAKE_PROJECT_INCLUDE when the top-level list does not add bench/ itself: defines the
# bench targets once the top-level list has defined the libraries they link.
if(NOT DEFINED SKELMER_BENCH_TARGETS)
  set(SKELMER_BENCH_TARGETS ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${SKELMER_BENCH_TARGETS})
endif()
