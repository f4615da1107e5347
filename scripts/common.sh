# Shared by scripts/run and scripts/test: Debian packages and the build.

# The packages the build, the viewer and the tests need.
TESSIVAL_BUILD_PACKAGES=(g++ cmake make pkg-config libgtest-dev libgmock-dev googletest
    libbenchmark-dev freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri
    libgtk-3-dev libx11-dev)
TESSIVAL_TEST_PACKAGES=(xvfb xauth xdotool x11-utils imagemagick clang libclang-rt-14-dev
    libtinyobjloader-dev python3)

# ensure_packages NAME...: installs the packages that are missing (one apt-get update at most).
ensure_packages()
{
    local missing=()
    local name
    for name in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$name")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    if [ -z "${TESSIVAL_APT_UPDATED:-}" ]; then
        "${sudo[@]}" apt-get update -qq
        TESSIVAL_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

tessival_jobs()
{
    nproc 2>/dev/null || echo 4
}
