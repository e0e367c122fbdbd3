# lirra_add_application(<target> SOURCES <files...> WIRING <header>)
#
# Builds an application and the executable <target> that runs it: the
# application's modules as the library <target>_app, the node OS's units
# that call into it as <target>_node, compiled with WIRING as the
# application's part of the wiring, and the rest of the simulator from
# Lirra::lirra_core. Tests and benchmarks link <target>_app with lirra_core.
#
# The node OS calls the application inline (its timer ids, message types
# and start-up are dispatched by switches in the wiring), so no call between
# the two goes through a pointer; the price is that the units in
# LIRRA_NODE_SOURCES are compiled once per application. Both libraries are
# sets of objects rather than archives: the node OS calls into the
# application as much as the application calls into it, and objects link
# whole, so neither side depends on the order in which the linker meets
# them.
#
# The same file serves the source tree and the installed package (Lirra's
# CMake config): whoever includes it first sets LIRRA_NODE_SOURCES and
# LIRRA_MAIN_SOURCE to the tree's files or to the package's copies. They
# are kept as global properties, so that the function finds them from any
# directory of the project that calls it.
if(NOT LIRRA_NODE_SOURCES OR NOT LIRRA_MAIN_SOURCE)
  message(FATAL_ERROR "lirra_application.cmake: LIRRA_NODE_SOURCES and LIRRA_MAIN_SOURCE must be set before it is included")
endif()
set_property(GLOBAL PROPERTY LIRRA_NODE_SOURCES ${LIRRA_NODE_SOURCES})
set_property(GLOBAL PROPERTY LIRRA_MAIN_SOURCE ${LIRRA_MAIN_SOURCE})

function(lirra_add_application target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WIRING" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lirra_add_application(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "lirra_add_application(${target}): no SOURCES")
  endif()
  if(NOT arg_WIRING)
    message(FATAL_ERROR "lirra_add_application(${target}): no WIRING header (the application's part of the wiring, e.g. WIRING wiring.h)")
  endif()
  cmake_path(ABSOLUTE_PATH arg_WIRING NORMALIZE)
  if(NOT EXISTS ${arg_WIRING} OR IS_DIRECTORY ${arg_WIRING})
    message(FATAL_ERROR "lirra_add_application(${target}): the WIRING header ${arg_WIRING} does not exist")
  endif()

  get_property(node_sources GLOBAL PROPERTY LIRRA_NODE_SOURCES)
  get_property(main_source GLOBAL PROPERTY LIRRA_MAIN_SOURCE)

  add_library(${target}_node OBJECT ${node_sources})
  target_compile_definitions(${target}_node PRIVATE "LIRRA_APPLICATION_WIRING=\"${arg_WIRING}\"")
  target_link_libraries(${target}_node PUBLIC Lirra::lirra_core)

  add_library(${target}_app OBJECT ${arg_SOURCES} ${arg_WIRING})
  target_link_libraries(${target}_app PUBLIC Lirra::lirra_core)
  # Whoever links the application gets the node OS compiled for it.
  target_sources(${target}_app INTERFACE $<TARGET_OBJECTS:${target}_node>)

  add_executable(${target} ${main_source})
  target_link_libraries(${target} PRIVATE ${target}_app Lirra::lirra_core)
endfunction()
