# The host's message catalogue: po/LANG.po compiled with msgfmt into the
# build tree's own locale/LANG/LC_MESSAGES/velko.mo (found by a velko run
# from the build tree) and installed as share/locale/LANG/LC_MESSAGES/velko.mo.
find_program(MSGFMT msgfmt REQUIRED)
file(GLOB velko_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(velko_mo_files)
foreach(po IN LISTS velko_po_files)
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/velko.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${lang} message catalogue")
  list(APPEND velko_mo_files ${mo})
  install(FILES ${mo} DESTINATION share/locale/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(velko_catalogue ALL DEPENDS ${velko_mo_files})
