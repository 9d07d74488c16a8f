#!/usr/bin/env bash
# Installs the Debian packages velto needs to build and test. Idempotent: apt-get
# runs only when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config git ca-certificates openssl
  libcurl4-openssl-dev libssl-dev libboost1.81-dev
  libtomlplusplus-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  nlohmann-json3-dev libyaml-cpp-dev libarchive-dev
  python3 python3-aiohttp python3-pytest python3-yaml
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
