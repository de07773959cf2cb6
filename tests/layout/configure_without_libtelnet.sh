#!/bin/sh
# Configures the project where pkg-config finds no libtelnet: the configure step
# must fail and name the Debian package to install.
source_dir=$1
cmake=${2:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if PKG_CONFIG_LIBDIR="$scratch/none" PKG_CONFIG_PATH= "$cmake" -S "$source_dir" -B "$scratch/build" \
    >"$scratch/out" 2>&1; then
  echo "the configure step went through without libtelnet"
  exit 1
fi
if ! grep -q "libtelnet-dev" "$scratch/out"; then
  echo "the configure step failed without naming libtelnet-dev:"
  cat "$scratch/out"
  exit 1
fi
