#!/usr/bin/env bash
# Builds the libraries of the Windows core (SQLite, fmt, GoogleTest, jsoncpp, zlib, libzip, OpenSSL, libcurl and
# the Boost.Regex headers) as static mingw-w64 libraries from Debian's source packages, once: the result is kept
# under ${XDG_CACHE_HOME:-~/.cache}/vlbrowser/windows-deps/<key>/, the key naming every source version, so a new
# Debian revision or a change of the recipes here builds afresh and an unchanged set is reused by every clone.
# Prints the prefix (headers, libraries, CMake and pkg-config files) on its last line.
# Usage: tools/windows-deps.sh [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
# Raised whenever a recipe below changes what gets built.
recipes=1
host=x86_64-w64-mingw32
packages=(zlib sqlite3 fmtlib googletest libjsoncpp libzip openssl curl boost1.81)

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# apt-get source needs source entries: made from the machine's own binary entries when it has none.
if [[ -z $(apt-cache showsrc --only-source zlib 2>/dev/null) ]]; then
    list=/etc/apt/sources.list.d/vlbrowser-deb-src.sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [[ -f $sources && $sources != "$list" ]] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb( |\n|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
            "$sources"
    done | "${as_root[@]}" tee "$list" >/dev/null
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | "${as_root[@]}" tee /etc/apt/sources.list.d/vlbrowser-deb-src.list >/dev/null
    fi
    "${as_root[@]}" apt-get update -q >&2
fi

# The versions of a source package that the apt sources offer, newest first (a mirror may lack the newest).
source_versions() {
    apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u | sort -r -V
}

versions=()
for p in "${packages[@]}"; do
    v=$(source_versions "$p" | tr '\n' ' ')
    [[ -n $v ]] || { echo "windows-deps: no source package for $p (deb-src entries missing?)" >&2; exit 1; }
    versions+=("$p $v")
done
key=$( (printf '%s\n' "${versions[@]}" "recipes $recipes" "$($host-g++-posix -dumpfullversion)") | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vlbrowser/windows-deps/$key
prefix=$cache/prefix
if [[ -f $cache/done ]]; then
    echo "$prefix"
    exit 0
fi

# A run that was cut short goes on after the last library it finished.
mkdir -p "$cache/src" "$cache/build" "$cache/steps" "$prefix/include" "$prefix/lib"
echo "windows-deps: building into $cache" >&2
toolchain=$root/cmake/mingw-w64.cmake
common_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVL_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# Fetches one source package, the newest version that can be had; further arguments go to apt-get source.
fetch() {
    local package=$1 version
    shift
    for version in $(source_versions "$package"); do
        (cd "$cache/src" && apt-get source -qq "$@" "$package=$version" >"$cache/build/$package.fetch" 2>&1) &&
            return 0
    done
    cat "$cache/build/$package.fetch" >&2
    exit 1
}

# Fetches and unpacks one source package (Debian's patches applied); prints its source folder.
unpack() {
    fetch "$1"
    find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$2*" | head -1
}

cmake_package() {
    local name=$1 dir=$2
    shift 2
    cmake -S "$dir" -B "$cache/build/$name" "${common_cmake[@]}" "$@" >"$cache/build/$name.log" 2>&1 ||
        { tail -30 "$cache/build/$name.log" >&2; exit 1; }
    cmake --build "$cache/build/$name" -j "$jobs" >>"$cache/build/$name.log" 2>&1 ||
        { tail -30 "$cache/build/$name.log" >&2; exit 1; }
    cmake --install "$cache/build/$name" >>"$cache/build/$name.log" 2>&1
}

build_zlib() {
    local dir
    dir=$(unpack zlib zlib-)
    mkdir -p "$cache/build/zlib"
    (cd "$cache/build/zlib" &&
        for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
            uncompr zutil; do
            $host-gcc-posix -O2 -c "$dir/$c.c" || exit 1
        done && $host-ar rcs libz.a ./*.o)
    install -D -m 0644 "$cache/build/zlib/libz.a" "$prefix/lib/libz.a"
    install -m 0644 "$dir/zlib.h" "$dir/zconf.h" -t "$prefix/include"
}

build_sqlite() {
    local dir
    dir=$(unpack sqlite3 sqlite3-)
    mkdir -p "$cache/build/sqlite"
    # The amalgamation is made by the native tools of the source tree, then compiled for Windows alone.
    (cd "$cache/build/sqlite" && "$dir/configure" --disable-tcl >/dev/null && make sqlite3.c >sqlite.log 2>&1)
    (cd "$cache/build/sqlite" && $host-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -c sqlite3.c &&
        $host-ar rcs libsqlite3.a sqlite3.o)
    install -D -m 0644 "$cache/build/sqlite/libsqlite3.a" "$prefix/lib/libsqlite3.a"
    install -m 0644 "$cache/build/sqlite/sqlite3.h" "$cache/build/sqlite/sqlite3ext.h" -t "$prefix/include"
}

build_openssl() {
    local dir
    dir=$(unpack openssl openssl-)
    mkdir -p "$cache/build/openssl"
    (cd "$cache/build/openssl" &&
        "$dir/Configure" mingw64 no-shared no-tests --cross-compile-prefix=$host- \
            CC=gcc-posix CXX=g++-posix --prefix="$prefix" --libdir=lib >openssl.log 2>&1 &&
        make -j "$jobs" build_libs >>openssl.log 2>&1 && make install_dev >>openssl.log 2>&1) ||
        { tail -30 "$cache/build/openssl/openssl.log" >&2; exit 1; }
}

build_boost_regex() {
    # Boost.Regex is header-only in its standalone form: only its headers are taken from the source package.
    fetch boost1.81 --download-only
    local tarball
    tarball=$(ls "$cache"/src/boost1.81_*.orig.tar.*)
    mkdir -p "$cache/src/boost"
    tar -xf "$tarball" -C "$cache/src/boost" --strip-components=1 --wildcards '*/libs/regex/include/*'
    cp -r "$cache/src/boost/libs/regex/include/boost" "$prefix/include/"
    rm -f "$cache"/src/boost1.81_*
    mkdir -p "$prefix/lib/cmake/Boost"
    cat >"$prefix/lib/cmake/Boost/BoostConfig.cmake" <<'EOF'
# Boost.Regex alone, header-only in its standalone form (tools/windows-deps.sh).
set(Boost_FOUND TRUE)
set(Boost_regex_FOUND TRUE)
if(NOT TARGET Boost::regex)
    add_library(Boost::regex INTERFACE IMPORTED)
    set_target_properties(Boost::regex PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include"
        INTERFACE_COMPILE_DEFINITIONS BOOST_REGEX_STANDALONE)
endif()
EOF
}

build_fmt() {
    cmake_package fmt "$(unpack fmtlib fmtlib-)" -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_googletest() {
    cmake_package googletest "$(unpack googletest googletest-)" -Dgtest_force_shared_crt=ON
}

build_jsoncpp() {
    cmake_package jsoncpp "$(unpack libjsoncpp libjsoncpp-)" -DJSONCPP_WITH_TESTS=OFF \
        -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF
}

build_libzip() {
    cmake_package libzip "$(unpack libzip libzip-)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
    # The static library's users must not look for it in a DLL.
    sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' "$prefix/lib/pkgconfig/libzip.pc"
}

build_curl() {
    cmake_package curl "$(unpack curl curl-)" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=ON \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_ZSTD=OFF -DCURL_BROTLI=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include"
    # Static use: the define, and its libraries by name (pkg-config users take full paths for link options).
    sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DCURL_STATICLIB/' \
        -e "s#$prefix/lib/lib\\(ssl\\|crypto\\|z\\)\\.a#-l\\1#g" "$prefix/lib/pkgconfig/libcurl.pc"
}

for library in zlib sqlite fmt googletest jsoncpp libzip openssl curl boost_regex; do
    if [[ ! -f $cache/steps/$library ]]; then
        echo "windows-deps: $library" >&2
        "build_$library"
        touch "$cache/steps/$library"
    fi
done

rm -rf "$cache/src" "$cache/build"
touch "$cache/done"
echo "$prefix"
