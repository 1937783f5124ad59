# Shared by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks
# and builds the project into a build folder.

PACKAGES=(cmake ninja-build pkg-config g++ ccache qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth fonts-dejavu-core
          librsvg2-bin desktop-file-utils appstream man-db systemd
          libmosquitto-dev mosquitto mosquitto-clients openssl python3
          libmodbus-dev socat python3-pymodbus python3-serial-asyncio libhidapi-dev
          libcpp-httplib-dev libsqlite3-dev chromium)

ensure_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# build <folder> <target|all> [extra cmake arguments...]
build() {
    local dir=$1 target=$2; shift 2
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$ROOT/$dir" -j "$(nproc)" --target "$target"
}
