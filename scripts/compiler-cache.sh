# Sourced by the build scripts: settings of the compiler cache (ccache), given $root, the
# checkout's folder.
#
# The cache serves any checkout of the project: paths under the checkout are hashed relative
# to it, so a fresh clone (as CI makes) finds what an earlier build compiled. (The debug
# information of an object then names the build folder that compiled it first.)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Precompiled headers are cached too when the cache is told that their macros may differ.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# The hashes of the files a compile reads are kept by inode and time stamps: a cache hit then
# does not read every header again. Without it each hit of a test file read the 100 MB
# precompiled header in full (about 1.3 processor-seconds a hit, against 0.1 with it).
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
# Room for the plain, sanitizer and fuzzing builds of the whole tree (ccache's default of 5 GB
# keeps less than one).
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
