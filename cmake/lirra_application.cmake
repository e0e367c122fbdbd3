# lirra_add_application(<target> SOURCES <files...> WIRING <header>)
#
# Builds an application: its modules as the library <target>_app, and the
# executable <target>, the simulator and the node OS (lirra_core) running
# that application. WIRING is the application's part of the node software's
# wiring.
#
# The application's library is a set of objects rather than an archive: the
# node OS calls into the application as much as the application calls into
# it, and objects link whole, so neither side depends on the order in which
# the linker meets them. Tests link <target>_app with lirra_core.
set(LIRRA_MAIN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../src/main.cpp)

function(lirra_add_application target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WIRING" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lirra_add_application(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "lirra_add_application(${target}): no SOURCES")
  endif()
  if(NOT arg_WIRING)
    message(FATAL_ERROR "lirra_add_application(${target}): no WIRING header")
  endif()
  cmake_path(ABSOLUTE_PATH arg_WIRING NORMALIZE)
  if(NOT EXISTS ${arg_WIRING})
    message(FATAL_ERROR "lirra_add_application(${target}): no wiring header ${arg_WIRING}")
  endif()

  add_library(${target}_app OBJECT ${arg_SOURCES} ${arg_WIRING})
  target_link_libraries(${target}_app PUBLIC lirra_core)
  set_target_properties(${target}_app PROPERTIES LIRRA_WIRING ${arg_WIRING})

  add_executable(${target} ${LIRRA_MAIN_SOURCE})
  target_link_libraries(${target} PRIVATE ${target}_app lirra_core)
endfunction()
