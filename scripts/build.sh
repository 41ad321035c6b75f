# Sourced by the README's commands: where the build trees go, and how each
# of them is configured and built. TVX_BUILD_ROOT chooses the build folder
# (default: build/ in the tree).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TVX_BUILD_ROOT:-$root/build}
jobs=$(nproc)

# tvx_build NAME CMAKE_ARGUMENTS...: configures $build/NAME and builds it.
tvx_build() {
  local name=$1
  shift
  cmake -S "$root" -B "$build/$name" -G Ninja "$@"
  cmake --build "$build/$name" -j "$jobs"
}

# The four configurations (README.md, "Build trees and Wine prefixes").
# The 32-bit Windows programs, test binaries and sample installer.
tvx_build_win32() {
  tvx_build win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
}
# The library and its test binaries under the sanitizers (clang++).
tvx_build_asan() {
  tvx_build asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTVX_SANITIZE=ON
}
# The library and its test binaries (g++); its CTest also runs the other
# three builds' tests, the Windows ones in the Wine harness under $build/wine.
tvx_build_native() {
  tvx_build native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DTVX_ASAN_DIR="$build/asan" -DTVX_WIN32_DIR="$build/win32" -DTVX_WINE_DIR="$build/wine" \
    -DTVX_FUZZ_DIR="$build/fuzz"
}

# The libFuzzer targets of fuzz/ (clang, sanitizers), run briefly by the tests.
tvx_build_fuzz() {
  tvx_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTVX_SANITIZE=ON -DTVX_FUZZ=ON
}
