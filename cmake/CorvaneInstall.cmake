# Install helpers shared by the programs' folders.

# Installs a man page of section 1: the project version is filled in for @PROJECT_VERSION@,
# and the page is compressed, as Debian's policy wants for installed man pages.
function(corvane_install_man_page page)
  get_filename_component(name ${page} NAME)
  set(filled ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${page} ${filled} @ONLY)
  corvane_gzip(${filled})
  install(FILES ${filled}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# Compresses `file` into `file`.gz at build time, without the name and time stamp in the
# header, so the same input always gives the same bytes.
function(corvane_gzip file)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND gzip -9 -n -k -f ${file}
                     DEPENDS ${file} VERBATIM)
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${file})
  string(MAKE_C_IDENTIFIER "gzip_${rel}" target)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
