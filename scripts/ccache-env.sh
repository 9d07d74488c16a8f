# Sourced by build.sh and test.sh: how the compiler cache is used. Only
# environment variables, so a user's own ccache configuration stays as it is.
#
# Paths under the base directory are hashed relative to the build folder, so a
# clone of the same sources in another folder hits the cache of an earlier
# build; the build folder itself is left out of the hash for the same reason
# (the debug information maps it to "." anyway, see CMakeLists.txt).
# Precompiled headers are only reused when ccache ignores their timestamps and
# the macros __DATE__/__TIME__ (which no source uses).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
