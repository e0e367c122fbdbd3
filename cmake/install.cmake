# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of it (run in the build folder):
#
#   bin/lirra, bin/lirra-collect       the session protocol's simulator and the
#                                      collection protocol's
#   bin/lirra-<tool>                   one command per tool
#   share/man/man1/lirra.1.gz          the manual page (docs/lirra.1)
#   share/lirra/version                this build's version, for the tools
#   share/lirra/{client,tools}/        the Python modules the commands run
#   share/lirra/web/                   the web bridge with its npm dependencies
#   share/lirra/examples/              the README's lossy file
#   lib/<arch>/wireshark/plugins/      the packet dissector, where Wireshark
#                                      looks for Lua plugins under /usr
#
# and the SDK, to build a simulator with one's own application:
#
#   include/lirra/                     the headers of src/, as src/ has them
#   lib/liblirra_core.a                the simulator and the node OS
#   share/lirra/sdk/                   the node OS's units compiled once per
#                                      application, and main.cpp
#   share/lirra/examples/blink_radio/  an application to start from
#   lib/cmake/Lirra/                   the CMake package: find_package(Lirra)
#                                      gives Lirra::lirra_core and
#                                      lirra_add_application

include(GNUInstallDirs)

set(LIRRA_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/lirra)
set(LIRRA_PYTHON /usr/bin/python3 CACHE STRING
  "Python 3 that the installed tools run with (Debian's, which has python3-matplotlib)")
set(LIRRA_NODE node CACHE STRING
  "Node.js that the installed lirra-web runs with (looked up on the PATH when a bare name)")
option(LIRRA_WEB "Install the web bridge, lirra-web, with its npm dependencies (npm fetches them at build time)" ON)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(wireshark_lib lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(wireshark_lib ${CMAKE_INSTALL_LIBDIR})
endif()
set(LIRRA_WIRESHARK_PLUGIN_DIR ${wireshark_lib}/wireshark/plugins CACHE STRING
  "Where the dissector goes, relative to the prefix (Wireshark's Lua plugin folder under /usr)")

install(TARGETS lirra lirra-collect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lirra.1.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/lirra.1 > ${CMAKE_BINARY_DIR}/lirra.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/lirra.1
  COMMENT "Compressing the manual page")
add_custom_target(lirra_man ALL DEPENDS ${CMAKE_BINARY_DIR}/lirra.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/lirra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${LIRRA_GENERATED}/version DESTINATION ${LIRRA_SHARE_DIR})
file(GLOB client_modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/client/*.py)
install(FILES ${client_modules} DESTINATION ${LIRRA_SHARE_DIR}/client)
file(GLOB tool_modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.py)
install(FILES ${tool_modules} DESTINATION ${LIRRA_SHARE_DIR}/tools)
install(FILES ${CMAKE_SOURCE_DIR}/tools/examples/line_of_three.nss
  DESTINATION ${LIRRA_SHARE_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/tools/wireshark/lirra.lua
  ${CMAKE_SOURCE_DIR}/tools/wireshark/collect.lua DESTINATION ${LIRRA_WIRESHARK_PLUGIN_DIR})

# The commands: small shell scripts that run a module of share/lirra.
file(RELATIVE_PATH BIN_TO_SHARE /${CMAKE_INSTALL_BINDIR} /${LIRRA_SHARE_DIR})
set(LIRRA_COMMANDS
  "lirra-client client/lirra_client.py"
  "lirra-record tools/record.py"
  "lirra-replay tools/replay.py"
  "lirra-sweep tools/sweep.py"
  "lirra-plot tools/plot_recording.py"
  "lirra-pcap tools/lirra_pcap.py"
  "lirra-topology tools/topology.py")
if(LIRRA_WEB)
  list(APPEND LIRRA_COMMANDS "lirra-web web/bin/lirra-web.js")
endif()
foreach(entry ${LIRRA_COMMANDS})
  separate_arguments(entry)
  list(GET entry 0 COMMAND)
  list(GET entry 1 SCRIPT)
  if(SCRIPT MATCHES "\\.js$")
    set(INTERPRETER ${LIRRA_NODE})
  else()
    set(INTERPRETER ${LIRRA_PYTHON})
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/command.sh.in ${CMAKE_BINARY_DIR}/commands/${COMMAND} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/commands/${COMMAND} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

if(LIRRA_WEB)
  # The bridge's production dependencies, exactly as the lockfile has them,
  # in a folder of the build; install scripts of packages are not run.
  find_program(NPM npm REQUIRED)
  set(web_stage ${CMAKE_BINARY_DIR}/web)
  add_custom_command(OUTPUT ${web_stage}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${web_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/package.json
      ${CMAKE_SOURCE_DIR}/web/package-lock.json ${web_stage}
    COMMAND ${NPM} ci --omit=dev --ignore-scripts --prefer-offline --no-audit --no-fund
      --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${web_stage}/npm-ci.stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json ${CMAKE_SOURCE_DIR}/web/package-lock.json
    WORKING_DIRECTORY ${web_stage}
    COMMENT "Fetching the web bridge's npm dependencies (production only, from the lockfile)"
    VERBATIM)
  add_custom_target(lirra_web_deps ALL DEPENDS ${web_stage}/npm-ci.stamp)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/bin ${CMAKE_SOURCE_DIR}/web/lib
    ${CMAKE_SOURCE_DIR}/web/public ${web_stage}/node_modules
    DESTINATION ${LIRRA_SHARE_DIR}/web)
  install(FILES ${CMAKE_SOURCE_DIR}/web/package.json DESTINATION ${LIRRA_SHARE_DIR}/web)
endif()

# The SDK. The headers keep their paths under src/, which is how every unit
# includes them; the session protocol's own headers (src/apps/) stay out.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lirra
  FILES_MATCHING PATTERN "*.h"
  PATTERN apps EXCLUDE)
install(TARGETS lirra_core EXPORT LirraTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(LIRRA_SDK_DIR ${LIRRA_SHARE_DIR}/sdk)
set(LIRRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lirra)
# The units compiled per application, at their paths under src/; the
# package's config names them relative to this folder.
set(LIRRA_SDK_NODE_SOURCES)
foreach(source ${LIRRA_NODE_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${source})
  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${source} DESTINATION ${LIRRA_SDK_DIR}/${folder})
  list(APPEND LIRRA_SDK_NODE_SOURCES ${relative})
endforeach()
install(FILES ${LIRRA_MAIN_SOURCE} DESTINATION ${LIRRA_SDK_DIR})
install(EXPORT LirraTargets NAMESPACE Lirra:: DESTINATION ${LIRRA_CMAKE_DIR})
# The example application, to copy and build against the package; only its
# sources, never a build folder made inside it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/blink_radio DESTINATION ${LIRRA_SHARE_DIR}/examples
  FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN "CMakeLists.txt"
  PATTERN build EXCLUDE)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/LirraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/LirraConfig.cmake
  INSTALL_DESTINATION ${LIRRA_CMAKE_DIR}
  PATH_VARS LIRRA_SDK_DIR)
# Before 1.0 a minor version may change what a wiring must define, so only
# the same major and minor version is taken for the one asked for.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/LirraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/LirraConfig.cmake
  ${CMAKE_BINARY_DIR}/cmake/LirraConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/lirra_application.cmake
  DESTINATION ${LIRRA_CMAKE_DIR})

# The Debian package.
set(CPACK_PACKAGE_NAME lirra)
set(CPACK_PACKAGE_VENDOR "The lirra developers")
set(CPACK_PACKAGE_CONTACT "The lirra developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bit-level wireless sensor network simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "Simulates up to 1000 sensor nodes, each running its own copy of a small event-driven node operating system over software models of the hardware, with a radio simulated one bit at a time. With a front-end client, research tools (recordings, replays, packet traces, figures, sweeps) and a web front end.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The simulator's libraries are worked out by dpkg-shlibdeps; the rest is
# what the commands run: Python with matplotlib for the tools, ip and
# unshare for their network namespaces, Node.js for the web bridge.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(deb_depends "python3 (>= 3.11), python3-matplotlib, iproute2, util-linux")
if(LIRRA_WEB)
  # The bridge's own floor, "engines" in web/package.json: Debian 12's
  # nodejs. Only its tests need newer, and they are not installed.
  string(APPEND deb_depends ", nodejs (>= 18)")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${deb_depends}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark, parallel")
# What the SDK builds with. Recommended, not required: the simulator and the
# tools run without a compiler, and apt installs what is recommended unless
# told not to, so a user who builds an application has it by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++ (>= 4:12), cmake (>= 3.20), ninja-build | make")
# The Python modules' byte code is compiled once at installation and removed
# with the package, so that nothing the package did not install is left.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(deb_share ${CPACK_PACKAGING_INSTALL_PREFIX}/${LIRRA_SHARE_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/postinst.in ${CMAKE_BINARY_DIR}/deb/postinst @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/prerm.in ${CMAKE_BINARY_DIR}/deb/prerm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/postinst ${CMAKE_BINARY_DIR}/deb/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
