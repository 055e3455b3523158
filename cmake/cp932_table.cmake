# The CP932 tables of the name mapping, generated when the program is built
# (by iconv, through cmake/cp932_gen.cc) and compiled into the platform's base library.
add_executable(cp932_gen ${CMAKE_CURRENT_LIST_DIR}/cp932_gen.cc)
set(CP932_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/cp932_table.cc)
add_custom_command(
  OUTPUT ${CP932_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND cp932_gen ${CP932_TABLE_SOURCE}
  DEPENDS cp932_gen
  COMMENT "Generating the CP932 name tables")
target_sources(velko_platform_base PRIVATE ${CP932_TABLE_SOURCE})
