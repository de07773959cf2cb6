# Velmar::velmar, the toolkit for BBS doors: its archive, headers and C++ standard,
# with what the archive links, found on this machine: wide-character curses (its
# tinfo with it) and libtelnet.
set(_velmar_need_wide "${CURSES_NEED_WIDE}")
set(CURSES_NEED_WIDE TRUE)
find_package(Curses QUIET)
set(CURSES_NEED_WIDE "${_velmar_need_wide}")
unset(_velmar_need_wide)
if(NOT CURSES_FOUND)
  set(Velmar_FOUND FALSE)
  set(Velmar_NOT_FOUND_MESSAGE "Velmar needs ncursesw: install the Debian package libncurses-dev")
  return()
endif()
if(NOT TARGET Velmar::curses)
  add_library(Velmar::curses INTERFACE IMPORTED)
  set_target_properties(Velmar::curses PROPERTIES INTERFACE_LINK_LIBRARIES "${CURSES_LIBRARIES}")
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TELNET QUIET IMPORTED_TARGET libtelnet)
endif()
if(NOT TARGET PkgConfig::TELNET)
  set(Velmar_FOUND FALSE)
  set(Velmar_NOT_FOUND_MESSAGE
      "Velmar needs libtelnet, found by pkg-config: install the Debian packages libtelnet-dev and pkg-config")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/VelmarTargets.cmake")
