# Release zip of the 32-bit Windows build (cmake --build build-win32 --target
# package): the install tree laid out for a Windows Tcl installation, so that
# unpacking it into the Tcl folder puts lib/tarnwick1.0 on Tcl's package path.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarnwick-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

# The import library, for C and C++ programs that link the DLL's exports.
install(FILES $<TARGET_LINKER_FILE:tarnwick10> DESTINATION lib)
