#!/bin/sh
# Runs a command in a network namespace of its own, with its loopback up, so
# that simulators and clients of parallel tests never meet on the fixed
# front-end ports. Root gets a plain network namespace, where the machine's
# other user ids exist (a test runs a front end under one of them); anyone
# else a user namespace with it, which needs no privileges.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  set -- -n "$@"
else
  set -- -rn "$@"
fi
exec unshare "$@"
