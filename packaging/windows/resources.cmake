# The Windows programs' own resources: the application icon (one .ico made at
# build time from the Linux package's PNG icons, 16 to 256 px), a manifest and
# a version resource carrying project(VERSION).
find_program(ICOTOOL_PROGRAM icotool REQUIRED)  # icoutils, from scripts/setup
set(_torvane_icons ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor)
set(TORVANE_ICO ${PROJECT_BINARY_DIR}/packaging/windows/torvane.ico)
set(_torvane_pngs)
foreach(size 16 24 32 48 64 128)
  list(APPEND _torvane_pngs ${_torvane_icons}/${size}x${size}/apps/io.github.torvane.Torvane.png)
endforeach()
set(_torvane_png256 ${_torvane_icons}/256x256/apps/io.github.torvane.Torvane.png)
# The 256 px image is kept as PNG inside the .ico (-r), as Windows Vista on
# reads it; the smaller ones as bitmaps, as every version reads them.
add_custom_command(OUTPUT ${TORVANE_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/windows
  COMMAND ${ICOTOOL_PROGRAM} -c -o ${TORVANE_ICO} ${_torvane_pngs} -r ${_torvane_png256}
  DEPENDS ${_torvane_pngs} ${_torvane_png256}
  COMMENT "Making the application icon torvane.ico")
add_custom_target(torvane_ico DEPENDS ${TORVANE_ICO})

string(REPLACE "." "," _torvane_version_commas "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

# torvane_windows_resources(<target> <file name> <description> GUI|CONSOLE)
function(torvane_windows_resources target file description kind)
  set(TORVANE_RC_FILE ${file})
  set(TORVANE_ICO_PATH ${TORVANE_ICO})
  set(TORVANE_RC_NAME ${file})
  if(TORVANE_WINDOWS_BUILD STREQUAL "win64")
    set(TORVANE_RC_ARCH amd64)
  else()
    set(TORVANE_RC_ARCH x86)
  endif()
  set(TORVANE_RC_DESCRIPTION "${description}")
  set(TORVANE_RC_VERSION_COMMAS ${_torvane_version_commas})
  string(REPLACE "," "." TORVANE_RC_VERSION_DOTS ${_torvane_version_commas})
  set(TORVANE_MANIFEST_GUI "")
  if(kind STREQUAL "GUI")
    file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/manifest_gui.xml TORVANE_MANIFEST_GUI)
  endif()
  set(dir ${PROJECT_BINARY_DIR}/packaging/windows)
  set(TORVANE_RC_MANIFEST ${dir}/${file}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/torvane.manifest.in ${TORVANE_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/torvane.rc.in ${dir}/${file}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${file}.rc)
  set_source_files_properties(${dir}/${file}.rc PROPERTIES OBJECT_DEPENDS "${TORVANE_ICO};${TORVANE_RC_MANIFEST}")
  add_dependencies(${target} torvane_ico)
endfunction()
