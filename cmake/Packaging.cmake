# Installing and packaging Tintora for host developers: the library, the
# public headers, a CMake package (find_package(Tintora)), a pkg-config file,
# the command-line tool when it is built, the documents, and the CPack
# packages (a .deb on Linux, a zip in the Windows build).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TINTORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tintora)
set(TINTORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tintora)

# The version macros come from project(), so the number is written once. The
# header is generated into the build tree; tintora.h picks it up where it is
# on the include path and does without it where it is not (the source tree).
configure_file(${PROJECT_SOURCE_DIR}/include/tintora_version.h.in
  ${PROJECT_BINARY_DIR}/include/tintora_version.h @ONLY)
target_include_directories(tintora PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

install(TARGETS tintora EXPORT TintoraTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tintora.h ${PROJECT_BINARY_DIR}/include/tintora_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # The .def file lets a host make an import library for its own toolchain.
  install(FILES ${TINTORA_EXPORT_DIR}/tintora.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The command-line tool (tools/), when it is part of this build. Installed
# off Windows it finds the library beside it through a relative run path, so
# an install under any prefix works without the loader's cache.
if(TARGET tintora_tool)
  if(NOT WIN32)
    file(RELATIVE_PATH TINTORA_TOOL_TO_LIB ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
      ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(tintora_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${TINTORA_TOOL_TO_LIB}")
  endif()
  install(TARGETS tintora_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${TINTORA_DOC_DIR})

# CMake package: the imported target Tintora::tintora. A host asking for 1.x
# accepts any 1.y; the major number changes only with an incompatible ABI.
install(EXPORT TintoraTargets NAMESPACE Tintora:: DESTINATION ${TINTORA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TintoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/TintoraConfig.cmake
  INSTALL_DESTINATION ${TINTORA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/TintoraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/TintoraConfig.cmake
  ${PROJECT_BINARY_DIR}/package/TintoraConfigVersion.cmake
  DESTINATION ${TINTORA_CMAKE_DIR})

# pkg-config file. Its prefix is the one the files are really installed
# under, which is known only at install time (cmake --install --prefix, or
# the packaging prefix of CPack), so it is written then.
if(NOT WIN32)
  set(TINTORA_PC_STAGED ${PROJECT_BINARY_DIR}/package/tintora.pc)
  install(CODE "
    set(TINTORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(TINTORA_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(TINTORA_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(TINTORA_PC_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tintora.pc.in\" \"${TINTORA_PC_STAGED}\" @ONLY)
  ")
  install(FILES ${TINTORA_PC_STAGED} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# ---- CPack ---------------------------------------------------------------

set(CPACK_PACKAGE_NAME tintora)
set(CPACK_PACKAGE_VENDOR "The Tintora developers")
set(CPACK_PACKAGE_CONTACT "The Tintora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Colour-correction engine for images held in memory")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # tintora-1.1.0-win32.zip: bin/tintora.dll, lib/tintora.lib (import
  # library), lib/tintora.def, include/, the CMake package and the documents.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tintora corrects the colours of images held in memory: automatic black, white and gray point\n\
correction through lookup tables shaped by tone curves, corrections confined to colour layers, layer\n\
tinting and filling, a filter against JPEG specks, colour extraction and reusable presets.\n\
This package holds the shared library, its C header, CMake and pkg-config files, and the tintora\n\
command-line tool.")
  # Dependencies are read from the binaries (the tool's image libraries, the
  # C and C++ runtimes); the shlibs file lets other packages depend on ours.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The pkg-config file records the prefix at install time, so the package's
  # files are staged under their final prefix.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
endif()

include(CPack)
