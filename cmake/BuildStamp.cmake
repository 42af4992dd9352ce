# The build stamp is the last commit's time in UTC, so the same commit always
# builds the same stamp. Outside a checkout it falls back to the configure time.
execute_process(
  COMMAND git log -1 --format=%ct
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE ZARVIN_COMMIT_TIME
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(ZARVIN_COMMIT_TIME MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${ZARVIN_COMMIT_TIME})
endif()
string(TIMESTAMP ZARVIN_BUILD_STAMP "%Y-%m-%d %H:%M UTC" UTC)
set(ZARVIN_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/src/host/version.cpp.in ${CMAKE_BINARY_DIR}/generated/version.cpp @ONLY)
if(EXISTS ${CMAKE_SOURCE_DIR}/.git/logs/HEAD)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/logs/HEAD)
endif()
