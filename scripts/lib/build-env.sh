# How scripts/test and scripts/fuzz compile: every core, and through ccache
# (scripts/install-deps brings it). Sourced; sets `launcher` (CMake options)
# and `jobs`.
#
# The cache lives outside the checkout (ccache's default, ~/.cache/ccache),
# and is keyed by paths relative to the checkout, so a fresh clone of the same
# sources in another folder (CI's) compiles nothing its machine compiled before.
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd -P)}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
