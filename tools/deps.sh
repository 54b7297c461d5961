#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the benchmarks need.
# Safe to run again; needs root (or sudo).
set -euo pipefail

PACKAGES=(
  cmake make g++ clang libclang-rt-14-dev binutils pkg-config
  qtbase5-dev libqt5svg5-dev qt5-image-formats-plugins kimageformat-plugins
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev
  libspng-dev libhwy-dev libdeflate-dev libisal-dev
  libcrypto++-dev libtinyxml-dev libheif-dev libraw-dev libexiv2-dev liblmdb-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  locales libicu-dev qttools5-dev-tools
  libnss-wrapper
  dpkg-dev shared-mime-info imagemagick
  lintian help2man
  bubblewrap python3-gi gir1.2-gnomedesktop-3.0
  pybind11-dev python3-dev python3-numpy python3-pil python3-dask python3-distributed python3-tqdm python3-pytest
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
