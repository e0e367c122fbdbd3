# lirra_add_application(<target> SOURCES <files...> WIRING <header>)
#
# Builds an application and the executable <target> that runs it: the
# application's modules as the library <target>_app, the node OS's units
# that call into it as <target>_node, compiled with WIRING as the
# application's part of the wiring, and the rest of the simulator from
# lirra_core. Tests and benchmarks link <target>_app with lirra_core.
#
# The node OS calls the application inline (its timer ids, message types
# and start-up are dispatched by switches in the wiring), so no call between
# the two goes through a pointer; the price is that the units in
# LIRRA_NODE_SOURCES are compiled once per application. Both libraries are
# sets of objects rather than archives: the node OS calls into the
# application as much as the application calls into it, and objects link
# whole, so neither side depends on the order in which the linker meets
# them.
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

  add_library(${target}_node OBJECT ${LIRRA_NODE_SOURCES})
  target_compile_definitions(${target}_node PRIVATE "LIRRA_APPLICATION_WIRING=\"${arg_WIRING}\"")
  target_link_libraries(${target}_node PUBLIC lirra_core)

  add_library(${target}_app OBJECT ${arg_SOURCES} ${arg_WIRING})
  target_link_libraries(${target}_app PUBLIC lirra_core)
  # Whoever links the application gets the node OS compiled for it.
  target_sources(${target}_app INTERFACE $<TARGET_OBJECTS:${target}_node>)

  add_executable(${target} ${LIRRA_MAIN_SOURCE})
  target_link_libraries(${target} PRIVATE ${target}_app lirra_core)
endfunction()
