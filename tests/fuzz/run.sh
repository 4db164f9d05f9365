#!/bin/sh
# Builds the loader's fuzz target with clang and runs it for a few seconds
# (FUZZ_SECONDS, default 10) from a small seed corpus. Exit status non-zero on a finding.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-10}

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DDISKLORE_FUZZ=ON \
  -DDISKLORE_TESTS=OFF -DDISKLORE_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzz_load -j"$(nproc)" >/dev/null

corpus=$build/fuzz_corpus
mkdir -p "$corpus"
# Seeds: an empty database, one disk with a file, and a release-1 file.
printf 'DISKLORE\n3.38\n\000\000\001\000\000\000\000\000Root\n' >"$corpus/empty"
printf 'DISKLORE\n3.38\n\001\000\002\000\002\000ONE        \000\000\000\000\000\000\000\000\001\000\001\000\000\000N\000\000Root\n\000\000\\SUB\nPACK\000\000\000\000\000ARC\000\000\000\000\000\000\000\000\000\000\000\001\000Chi\nCcat\nIN\000\000\000\000\000\000\000DOC\000\000\000\000\000\000\000\000\000\000\200\000\000  ' >"$corpus/small"
printf 'DISKLORE\n1.10\n\001\000\001\000\001\000OLD        \000\000\000\000\000\000\000\000\001\000\000\000\000\000?\000\000Root\nX\000\000\000\000\000\000\000\000TXT\000\000\000\000\000\000\000\000\000\000\000\000\000Cc\n' >"$corpus/release1"

cd "$build"
tests/fuzz/fuzz_load -max_total_time="$seconds" -max_len=4096 -timeout=5 "$corpus"
