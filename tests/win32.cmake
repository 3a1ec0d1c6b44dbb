# The Windows test builds (win32 and win64, each test named after its build):
# every test program that does not depend on Linux, built with MinGW and run
# under Wine (CTest runs each .exe through cmake/wine-run, which starts the
# loader for the program's machine), one CTest test per program.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# Linux only: the drive map's links and mount scan, the Linux shell, the
# folder-name cache, fork-based kill and command-line tests, the browser
# readers and the tests that make browser files (no SQLite for MinGW), the tests that stop writes with a
# file-size limit (RLIMIT_FSIZE), the image conversions (no libvips for MinGW),
# the dead ports, the https server and the proxy (POSIX sockets, OpenSSL,
# tinyproxy started as a Linux process).
set(linux_only
  platform/drive_map_test.cpp platform/shell_linux_test.cpp platform/folder_names_test.cpp
  platform/browser_bookmarks_test.cpp sync/browser_favorites_test.cpp sync/psp_bookmark_kill_test.cpp
  app/cli_test.cpp app/sync_command_test.cpp platform/files_test.cpp platform/ini_file_test.cpp capture/http_fetch_test.cpp
  capture/capture_hosts_test.cpp capture/proxy_test.cpp capture/psp_images_vips_test.cpp)

# Fixtures and resources are reached through Wine's drive Z:, the host's root.
add_library(torvane_test_support STATIC
  support/paths.cpp support/temp_drives.cpp support/test_server.cpp support/capture_stick.cpp)
target_include_directories(torvane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(torvane_test_support PUBLIC torvane_app torvane_headless PkgConfig::HTTPLIB GTest::gtest
  Threads::Threads)
target_compile_definitions(torvane_test_support PUBLIC
  TORVANE_FIXTURES="Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  TORVANE_RESOURCES="Z:${PROJECT_SOURCE_DIR}/resources"
  TORVANE_PROGRAMS="Z:${PROJECT_BINARY_DIR}/tools")
target_compile_options(torvane_test_support PUBLIC -include ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/posix_env.h)
torvane_target_defaults(torvane_test_support)

foreach(layer platform settings reader sync capture app)
  file(GLOB test_srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  list(REMOVE_ITEM test_srcs ${linux_only})
  # What only the Windows backends do.
  if(layer STREQUAL "platform")
    list(APPEND test_srcs win32/files_win32_test.cpp win32/http_wininet_test.cpp win32/images_wic_test.cpp)
  endif()
  if(test_srcs)
    add_executable(${layer}_tests ${test_srcs})
    target_link_libraries(${layer}_tests PRIVATE torvane_test_support GTest::gtest_main)
    if(layer STREQUAL "platform")
      target_link_libraries(${layer}_tests PRIVATE ws2_32)  # the resolver probe
    endif()
    torvane_target_defaults(${layer}_tests)
    add_test(NAME ${TORVANE_WINDOWS_BUILD}.${layer}_tests COMMAND ${layer}_tests --gtest_brief=1)
    set_tests_properties(${TORVANE_WINDOWS_BUILD}.${layer}_tests PROPERTIES TIMEOUT 600)
  endif()
endforeach()

# The same SYNC by torvane-sync.exe and the Linux torvane-sync, byte for byte
# (skipped without a Linux build beside this one).
set(TORVANE_LINUX_TOOLS ${PROJECT_SOURCE_DIR}/build/linux/tools CACHE PATH
  "The Linux build's programs, for the same-bytes test")
if(TARGET torvane-sync)
  add_test(NAME ${TORVANE_WINDOWS_BUILD}.sync_same_bytes
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/sync_same_bytes.sh $<TARGET_FILE_DIR:torvane-sync>
      ${TORVANE_LINUX_TOOLS} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(${TORVANE_WINDOWS_BUILD}.sync_same_bytes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# torvane-sync.exe through a tinyproxy on the loopback, and past one that
# fails (skipped without tinyproxy or a Linux build beside this one, whose
# sample server is the site).
if(TARGET torvane-sync)
  add_test(NAME ${TORVANE_WINDOWS_BUILD}.proxy
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/proxy_wine.sh $<TARGET_FILE_DIR:torvane-sync>
      ${TORVANE_LINUX_TOOLS} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(${TORVANE_WINDOWS_BUILD}.proxy PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# torvane.exe on the X display of scripts/with-wine: the main window's client
# area and controls, a drive chosen with the mouse and a SYNC clicked through
# the window system with code page 1252, the settings window, and a second
# start in a Japanese locale (skipped without a display).
if(TARGET torvane)
  add_test(NAME ${TORVANE_WINDOWS_BUILD}.desktop
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/desktop_test.py $<TARGET_FILE_DIR:torvane>
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures ${PROJECT_SOURCE_DIR}/resources)
  set_tests_properties(${TORVANE_WINDOWS_BUILD}.desktop PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8")
endif()

# The installer run silently in a private Wine prefix of its own: the Start
# menu entry read back and started, a SYNC through the installed
# torvane-sync.exe, and the uninstaller leaving only TORVANE.ini (skipped
# without a display). The screenshot of the window it started is kept.
if(TARGET windows_packages)
  add_test(NAME ${TORVANE_WINDOWS_BUILD}.installer
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/installer_test.py
      ${TORVANE_WINDOWS_SETUP} $<TARGET_FILE_DIR:torvane-sync>
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures ${PROJECT_BINARY_DIR}/installed-torvane.png)
  set_tests_properties(${TORVANE_WINDOWS_BUILD}.installer PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# https through WinINet: a test authority added to the Wine prefix's root
# store, openssl s_server on the loopback, the trusted page captured and the
# refused ones logged with their reasons.
add_executable(trust_authority win32/trust_authority.cpp)
target_link_libraries(trust_authority PRIVATE crypt32)
set_target_properties(trust_authority PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
torvane_target_defaults(trust_authority)
if(TARGET torvane-sync)
  add_test(NAME ${TORVANE_WINDOWS_BUILD}.https
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/https_wine.sh $<TARGET_FILE_DIR:torvane-sync>
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(${TORVANE_WINDOWS_BUILD}.https PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
