# The Tcl-side files: tarnwick::spiflash staged in the build tree (so that
# `lappend auto_path build` finds it beside the binary package), and the
# install rules for it, the tarnwick-flash tool and the manual pages.
# Every file in library/ belongs to it; pkgIndex.tcl says which to source.
file(GLOB TARNWICK_SPIFLASH_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/library
    ${CMAKE_CURRENT_SOURCE_DIR}/library/*.tcl)
foreach(file ${TARNWICK_SPIFLASH_FILES})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/library/${file}
        ${CMAKE_BINARY_DIR}/library/${file} COPYONLY)
endforeach()

# tarnwick::spiflash goes in a folder of its own beside the binary
# package, so one entry on Tcl's package path finds both; the tool looks
# for them in ../lib/tcltk from its own folder.
get_filename_component(TARNWICK_TCL_LIBDIR ${TARNWICK_TCL_PKGDIR} DIRECTORY)
list(TRANSFORM TARNWICK_SPIFLASH_FILES PREPEND library/ OUTPUT_VARIABLE TARNWICK_SPIFLASH_SOURCES)
install(FILES ${TARNWICK_SPIFLASH_SOURCES} DESTINATION ${TARNWICK_TCL_LIBDIR}/tarnwick_spiflash1.0)
install(PROGRAMS tools/tarnwick-flash DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB TARNWICK_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/*.n)
install(FILES ${TARNWICK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/mann)
