# The application version: package.json (which the interface reads) must give CMake's project
# version, and the desktop executable must report it.
# cmake -DEXPECTED=<project version> -DPACKAGE_JSON=<path> -DAPP=<tavrin-pdv> -P version_check.cmake
file(READ "${PACKAGE_JSON}" package)
string(JSON package_version ERROR_VARIABLE json_error GET "${package}" version)
if(json_error)
  message(FATAL_ERROR "${PACKAGE_JSON}: no \"version\": ${json_error}")
endif()
if(NOT package_version STREQUAL EXPECTED)
  message(FATAL_ERROR "${PACKAGE_JSON} gives version ${package_version}, CMake's project() gives ${EXPECTED}")
endif()
execute_process(COMMAND "${APP}" --version OUTPUT_VARIABLE reported RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT reported STREQUAL "TAVRIN PDV ${EXPECTED}\n")
  message(FATAL_ERROR "${APP} --version answered \"${reported}\" (status ${status}), expected \"TAVRIN PDV ${EXPECTED}\"")
endif()
message(STATUS "version ${EXPECTED} in CMake, package.json and the executable")
