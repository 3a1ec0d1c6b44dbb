# nlohmann-json for the Windows build: Debian's header-only package, seen
# through a folder that holds nothing else of the host's /usr/include.
set(_torvane_json_include ${CMAKE_BINARY_DIR}/host-headers/json)
if(NOT EXISTS ${_torvane_json_include}/nlohmann)
  file(MAKE_DIRECTORY ${_torvane_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_torvane_json_include}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_torvane_json_include})
endif()
include(FindPackageHandleStandardArgs)
set(nlohmann_json_VERSION 3)
find_package_handle_standard_args(nlohmann_json REQUIRED_VARS _torvane_json_include VERSION_VAR nlohmann_json_VERSION)
