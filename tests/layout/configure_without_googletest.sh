#!/bin/sh
# Configures the project where GoogleTest cannot be found: without the tests (as make,
# make install and make package configure) the configure step goes through; with them
# it fails and names the Debian packages to install.
source_dir=$1
cmake=${2:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
if ! "$cmake" -S "$source_dir" -B "$scratch/without" -DVELMAR_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/without.out" 2>&1; then
  echo "the configure step without the tests asked for GoogleTest:"
  cat "$scratch/without.out"
  status=1
fi
if "$cmake" -S "$source_dir" -B "$scratch/with" -DVELMAR_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/with.out" 2>&1; then
  echo "the configure step with the tests went through without GoogleTest"
  status=1
elif ! tr -s ' \n' '  ' <"$scratch/with.out" | grep -qF "install the Debian package libgtest-dev libgmock-dev"; then
  echo "the configure step with the tests failed without naming libgtest-dev libgmock-dev:"
  cat "$scratch/with.out"
  status=1
fi
exit $status
