# Debian packages the project needs, and an installer that only fetches the missing ones.
# Sourced by ./test and ./run.

DEBIAN_PACKAGES=(
    build-essential cmake pkg-config git clang-format clang-tidy clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libicu-dev libpcre2-dev libgmp-dev libcurl4-openssl-dev curl aria2 ca-certificates openssl
    nlohmann-json3-dev
    qt6-base-dev qt6-webengine-dev libqt6svg6 libgl-dev libxcb1-dev
    xvfb xauth fonts-noto-cjk xdotool xclip python3 python3-xlib
    appstream desktop-file-utils file dpkg-dev
)

install_missing_packages() {
    local missing=() pkg
    for pkg in "${DEBIAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
