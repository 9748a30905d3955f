# Debian source packages for the scripts that build libraries from them.
# Sourced; the caller sets `prefix` (where the libraries go), `work` (a
# scratch directory) and `log` (a function printing one line).
#
#   debian_source_index              adds deb-src entries once (apt-get update)
#   source_versions <package>        the versions the index offers, newest first
#   source_version <package>         the version of it that fetch unpacked
#   fetch <package>                  unpacks the newest version the mirror has
#                                    (Debian's patches applied); prints its directory
#   prefix_is_current <stamp-text>   true when the prefix was built from exactly this
#   CURL_HTTPS_ONLY                  curl's CMake options for the libcurl vt links

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get source needs deb-src entries: the same archives as the deb ones.
debian_source_index() {
  local debsrc=/etc/apt/sources.list.d/vt-deb-src.sources list=/etc/apt/sources.list
  [ -f "$debsrc" ] && return 0
  log "adding $debsrc"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$debsrc" >/dev/null
  else
    # One-line entries: the same archives in deb822 form.
    grep -E '^deb ' "$list" | sed -E 's/^deb \[[^]]*\] /deb /' | while read -r _ uri suite components; do
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$components"
    done | $SUDO tee "$debsrc" >/dev/null
  fi
  $SUDO apt-get update -qq >/dev/null
}

source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u | sort -rV | tr '\n' ' '
}

source_version() {
  awk -v s="$1" '$1 == s { print $2 }' "$prefix/BUILT"
}

prefix_is_current() {
  [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$1" ]
}

# A mirror can list a version whose files it lacks, so the versions are
# tried in turn; BUILT in the prefix records what was unpacked.
fetch() {
  local v
  for v in $(source_versions "$1"); do
    mkdir -p "$work/dl-$1"
    if (cd "$work/dl-$1" && apt-get source -qq --download-only "$1=$v" >/dev/null 2>&1); then
      dpkg-source -x "$work/dl-$1/$1_${v#*:}.dsc" "$work/src-$1" >/dev/null 2>&1
      echo "$1 $v" >>"$prefix/BUILT"
      echo "$work/src-$1"
      return 0
    fi
    rm -rf "$work/dl-$1"
    log "$1 $v: not on the mirror, trying an older version"
  done
  log "$1: no version could be fetched"
  return 1
}

# The options that give a libcurl of HTTP and HTTPS over OpenSSL with zlib,
# nothing else: the one protocol vt speaks, and no shared library behind it.
CURL_HTTPS_ONLY=(
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=ON -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_ALTSVC=ON
  -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF
)

# The prefix of one set of built libraries ("linux", "windows"): the
# checkout's .deps/<name> when it is a directory of its own (as an older
# checkout made it); otherwise a directory in the user's cache, outside the
# checkout, that .deps/<name> links to, so every clone on this machine (CI's
# fresh one too) reuses what another built.
deps_prefix() {
  local name=$1 repo=$2 dir link=$2/.deps/$1
  if [ -d "$link" ] && [ ! -L "$link" ]; then
    echo "$link"
    return
  fi
  dir=${VT_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vt-deps}/$name
  mkdir -p "$dir" "$repo/.deps"
  ln -sfn "$dir" "$link"
  echo "$dir"
}

# Held until the calling script ends: two builds never write one prefix at once.
lock_prefix() {
  mkdir -p "$(dirname "$1")"
  exec 9>"$1.lock"
  flock 9
}
