#!/bin/sh
# Configures the project once for each archive that the static door links, with that
# archive missing: the library folder is seen through a root of links to everything
# in it but that archive. The configure step must fail, naming the archive and the
# Debian package to install, and never go on to a door of shared libraries.
source_dir=$1
cmake=${2:-cmake}
cxx=${3:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for case in libncursesw.a:libncurses-dev libtinfo.a:libncurses-dev libtelnet.a:libtelnet-dev libz.a:zlib1g-dev; do
  archive=${case%%:*}
  package=${case#*:}
  found=$("$cxx" -print-file-name="$archive")
  if [ ! -f "$found" ]; then
    echo "$archive is not installed here, so it cannot be hidden"
    status=1
    continue
  fi
  libdir=$(dirname "$(readlink -f "$found")")
  root=$scratch/$archive/root
  mkdir -p "$root$libdir"
  ln -s "$libdir"/* "$root$libdir/"
  rm "$root$libdir/$archive"
  if "$cmake" -S "$source_dir" -B "$scratch/$archive/build" -DCMAKE_FIND_ROOT_PATH="$root" \
      -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY >"$scratch/$archive/out" 2>&1; then
    echo "the configure step went through without $archive"
    status=1
  elif ! tr -s ' \n' '  ' <"$scratch/$archive/out" |
       grep -qF "$archive (linked into the static door) not found: install the Debian package $package"; then
    echo "the configure step without $archive failed without naming it and $package:"
    cat "$scratch/$archive/out"
    status=1
  fi
done
exit $status
