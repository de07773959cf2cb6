# The toolkit as a door author installs it (component dev, the package velmar-dev):
# the library, its public headers with the generated version header, a pkg-config
# file and a CMake package. Both name their files relative to where they are
# installed, so a tree staged below DESTDIR is usable where it lies.
include(CMakePackageConfigHelpers)

set(VELMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmar)
set(VELMAR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A door is compiled as C++20 at least, as the toolkit is: a velmar::Door is written
# with designated initializers (velmar/velmar.h).
target_compile_features(velmar PUBLIC cxx_std_20)

# The plain library: the door's optimised copy is for the door alone.
install(TARGETS velmar EXPORT VelmarTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# A stripped install (make install, the package) strips the archive as Debian does
# its static libraries: no debugging data and no compiler notes, the symbols kept.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(archive \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:velmar>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
                            \"\${archive}\" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"strip of $<TARGET_FILE_NAME:velmar> failed\")
    endif()
  endif()" COMPONENT dev)

file(GLOB VELMAR_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/velmar/*.h)
install(FILES ${VELMAR_PUBLIC_HEADERS} ${CMAKE_BINARY_DIR}/include/velmar/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmar COMPONENT dev)

# find_package(Velmar): Velmar::velmar, its dependencies found again on the door
# author's machine by VelmarConfig.cmake.
install(EXPORT VelmarTargets NAMESPACE Velmar:: DESTINATION ${VELMAR_CMAKE_DIR} COMPONENT dev)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VelmarConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/VelmarConfig.cmake ${CMAKE_BINARY_DIR}/cmake/VelmarConfigVersion.cmake
        DESTINATION ${VELMAR_CMAKE_DIR} COMPONENT dev)

# pkg-config. Installed under a prefix, the file finds the prefix from its own
# folder (pkg-config's ${pcfiledir}), right for any --prefix given at install time and
# below any DESTDIR. The package's copy names /usr and lies where Debian's pkg-config
# looks for the machine's architecture, a cross build's too; make install leaves that
# copy out and installs the other (the component dev-prefix, which no package holds).
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VELMAR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VELMAR_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH VELMAR_PC_PREFIX /prefix/${VELMAR_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" VELMAR_PC_PREFIX "\${pcfiledir}/${VELMAR_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmar.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/velmar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/velmar.pc DESTINATION ${VELMAR_PKGCONFIG_DIR} COMPONENT dev-prefix)

set(VELMAR_PC_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmar.pc.in ${CMAKE_BINARY_DIR}/packaging/velmar.pc @ONLY)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VELMAR_PACKAGE_PKGCONFIG_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
else()
  set(VELMAR_PACKAGE_PKGCONFIG_DIR lib/pkgconfig)
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/velmar.pc DESTINATION ${VELMAR_PACKAGE_PKGCONFIG_DIR} COMPONENT dev
        EXCLUDE_FROM_ALL)

# The door author's guide and the example door, with the toolkit they are for.
install(FILES ${CMAKE_SOURCE_DIR}/doc/guide.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmar-dev COMPONENT dev)
# Its sources only: an author may have built it in place.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmar-dev/examples
        COMPONENT dev FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h" PATTERN "*.md" PATTERN "*.CNF" PATTERN "Makefile"
        PATTERN "CMakeLists.txt" PATTERN "build" EXCLUDE)
