#!/usr/bin/env bash
# Installs the reference HEIC add-on (addons/photo) for the current user, where imgkit's
# add-on lookup finds it, or takes it away again.
#
#   bash tools/install-photo-addon.sh [--build DIR]            install (DIR default: build/)
#   bash tools/install-photo-addon.sh [--build DIR] --remove   remove
#
# The add-on is built in DIR when it is missing there (configuring DIR as tools/run.sh does
# when DIR has no tree yet). Installing copies photo.dll and heifcodec.dll into the user's
# add-on pool (below $XDG_DATA_HOME, default ~/.local/share) with their attribute file, and
# puts the add-on's entry into the plugin list of this machine's product version, signed with
# the build's list key. An existing list keeps its other entries; a list that does not verify
# with this build's key is left alone and the script fails, saying so. HOME, the XDG_*
# variables and IMGKIT_SYSTEM_ROOT are honoured as the library honours them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=build
REMOVE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || { echo "--build needs a directory" >&2; exit 2; }; BUILD=$2; shift 2 ;;
    --remove) REMOVE=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
ADDON=$BUILD/addons/photo
REG=$BUILD/tools/addon-registry/addon-registry

if [ ! -f "$ADDON/photo.dll" ] || [ ! -f "$ADDON/heifcodec.dll" ] || [ ! -x "$REG" ]; then
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGKIT_TESTS=OFF -DIMGKIT_BENCH=OFF
  fi
  jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
  cmake --build "$BUILD" --target photo_addon heifcodec addon-registry -j"$jobs"
fi
[ -f "$ADDON/photo.dll" ] || { echo "the add-on was not built (is libheif-dev installed?)" >&2; exit 1; }

VERSION=$(cat "$ADDON/VERSION")
LIST_DIR=""; POOL=""; PRODUCT=""
while read -r key value; do
  case "$key" in
    list) LIST_DIR=$value ;;
    pool) POOL=$value ;;
    version) PRODUCT=$value ;;
  esac
done < <("$REG" where)
[ -n "$LIST_DIR" ] && [ -n "$POOL" ] || { echo "cannot tell where the add-on registry is" >&2; exit 1; }
LIST=$LIST_DIR/plugin.plg

if [ "$REMOVE" = 1 ]; then
  if ! "$REG" unmerge "$LIST" photo; then
    echo "the list was left as it is; the add-on stays installed" >&2
    exit 1
  fi
  rm -rf -- "$POOL/photo_$VERSION"
  echo "removed photo $VERSION (product version $PRODUCT)"
  exit 0
fi

mkdir -p "$POOL" "$LIST_DIR"
TMP=$(mktemp -d)
trap 'rm -rf -- "$TMP"' EXIT
printf '<plugin name="photo" version="%s" type="codec" host="nimbo"/>\n' "$VERSION" > "$TMP/entry.xml"
# Check the list first, so that a list we may not change leaves nothing behind.
if [ -f "$LIST" ] && ! "$REG" show "$LIST" 2>/dev/null | grep -q '^signature: verifies$'; then
  echo "$LIST is not signed with this build's list key; not changed" >&2
  exit 1
fi
"$REG" install "$POOL" photo "$VERSION" "$(date '+%Y-%m-%d %H:%M:%S')" \
  "$ADDON/photo.dll" "$ADDON/heifcodec.dll" >/dev/null
if ! "$REG" merge "$LIST" "$TMP/entry.xml"; then
  rm -rf -- "$POOL/photo_$VERSION"
  exit 1
fi
echo "installed photo $VERSION for product version $PRODUCT"
echo "  pool: $POOL/photo_$VERSION"
echo "  list: $LIST"
