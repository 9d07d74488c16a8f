#!/usr/bin/env bash
# Installs the Debian packages velto needs to build and test, and fetches the
# source of libcurl for the static program. Idempotent: apt-get runs only when
# a package is missing, the source is fetched only once.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build gcc g++ lld ccache pkg-config git ca-certificates openssl dpkg-dev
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

# The shipped program links libcurl statically. Debian's own libcurl.a needs
# GSS-API archives that Debian does not ship, so libcurl is built from
# Debian's source package of the very version whose headers are installed
# (the build compiles against those headers), with only what velto uses
# (cmake/static_curl.cmake). apt fetches it through a private source list, so
# the machine's apt configuration is left alone; apt checks the signed
# release file against Debian's archive keyring and every downloaded file
# against the signed index, and dpkg-source checks the files once more
# against the checksums of the .dsc before it unpacks and patches them.
curl_version="$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev)"
curl_root="${VELTO_CURL_SOURCE_ROOT:-$PWD/build/curl-source}"
curl_tree="$curl_root/curl-$curl_version"
if [ ! -e "$curl_tree/.unpacked" ]; then
  echo "setup: fetching the source of libcurl $curl_version"
  apt_dir="$curl_root/apt"
  rm -rf "$apt_dir" "$curl_tree"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/files"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
  apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o Debug::NoLocking=1 -o "APT::Sandbox::User=$(id -un)"
  )
  apt-get -qq "${apt_options[@]}" update
  (cd "$apt_dir/files" && apt-get -qq "${apt_options[@]}" source --download-only "curl=$curl_version")
  # Its only complaint is that no uploader keyring is installed.
  if ! dpkg-source -x "$apt_dir/files/curl_$curl_version.dsc" "$curl_tree" >"$apt_dir/unpack.log" 2>&1; then
    cat "$apt_dir/unpack.log" >&2
    exit 1
  fi
  touch "$curl_tree/.unpacked"
  rm -rf "$apt_dir" "$curl_root"/*.tar.*  # dpkg-source leaves a copy of the tarball beside the tree
fi
