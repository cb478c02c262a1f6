# Sourced by the other scripts: installs the Debian packages the build, the
# tests and the benchmarks need, and only those that are missing.

KX_PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libwxgtk3.2-dev libgtest-dev libgmock-dev
  # accessible names and roles set on the toolkit's own widgets
  libgtk-3-dev
  # the ID server: HTTP and its embedded store
  libcpp-httplib-dev libmicrohttpd-dev libsqlite3-dev sqlite3
  # several ID servers on one store: the client library, and the server for the tests
  libpq-dev postgresql
  # running the programs and the GUI tests
  xvfb xauth x11-utils imagemagick xdg-utils xdg-user-dirs adwaita-icon-theme
  xdotool
  # accessibility tests: the accessibility bus and a client walking its tree
  at-spi2-core python3-pyatspi dbus
  # desktop integration checks: launchers, MIME database, file-manager files,
  # the menu as a freedesktop menu reader builds it
  desktop-file-utils shared-mime-info libglib2.0-bin libfile-mimeinfo-perl python3-xdg
  # manual pages from the programs' --help, and the Debian package's checks
  help2man man-db lintian
  # the shells whose completion files are generated and tried
  zsh fish
  # the desktop icons' sizes, rendered from their drawings at build time
  librsvg2-bin
  # the ZIP engine's further decoders (BZip2, LZMA and XZ, Zstandard)
  libbz2-dev liblzma-dev libzstd-dev
  # peers for the tests: archivers, servers, digests and ciphers
  python3 7zip libarchive-tools nginx-light openssl curl zstd
  # benchmark baselines (linked into bench/ only)
  libbenchmark-dev zlib1g-dev libdeflate-dev libssl-dev libgmp-dev
  time hyperfine
  # one large file on every core, beside pigz at the same thread counts
  pigz
)

kx_install_deps() {
  local missing=() p
  for p in "${KX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
