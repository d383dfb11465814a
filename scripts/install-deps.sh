#!/usr/bin/env bash
# Installs the Debian packages velto builds against. Idempotent: installs only
# what is missing and runs apt-get update at most once.
set -euo pipefail

packages=(
  g++ cmake make
  libarmadillo-dev
  libopenblas-pthread-dev
  libboost-dev libboost-math-dev
  libpcg-cpp-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  # The studio (Qt 6), its plots and PDF checks, and its tests on a virtual X server.
  qt6-base-dev qt6-svg-dev libqt6opengl6-dev
  gnuplot-nox
  xvfb xauth libgl1-mesa-dri
  poppler-utils
  # The fuzz harnesses: clang and its libFuzzer and sanitizer runtimes.
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
