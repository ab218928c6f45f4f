# Debian packages Quillar needs to build, test and run. Sourced by test.sh and run.sh.
QUILLAR_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache python3
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qt6-multimedia-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-l10n-tools
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libx264-dev ffmpeg
  libcurl4-openssl-dev libturbojpeg0-dev libjs-leaflet libssl-dev openssl
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libgl-dev libegl-dev openbox
  fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev libxml2-utils
  help2man desktop-file-utils appstream dpkg-dev fakeroot man-db qt6-translations-l10n
)

quillar_ensure_packages() {
  local missing=() p
  for p in "${QUILLAR_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
