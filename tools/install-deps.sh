#!/bin/sh
# Installs the Debian packages that DISKLORE needs: to build it and make the sample
# disks, and with --tests what the tests need, with --fuzz what the fuzz run needs.
# apt-get runs directly as root and through sudo for anyone else; when every package
# is installed already, nothing is run at all.
set -eu

me=install-deps
base="g++ cmake make libsqlite3-dev mtools dosfstools arc genisoimage"
tests="googletest libgtest-dev libbenchmark-dev sqlite3 nomarch faketime udftools python3-pexpect python3-pyte python3-pytest zip unzip arj lhasa unar libarchive-tools"
fuzz="clang libclang-rt-14-dev python3"

usage() {
    echo "usage: sh tools/install-deps.sh [--tests] [--fuzz]" >&2
    exit 2
}

packages=$base
for arg in "$@"; do
    case $arg in
    --tests) packages="$packages $tests" ;;
    --fuzz) packages="$packages $fuzz" ;;
    -h | --help)
        echo "usage: sh tools/install-deps.sh [--tests] [--fuzz]"
        echo "Installs with apt-get, as root or through sudo, the Debian packages to build"
        echo "DISKLORE and make its sample disks; --tests adds those of the tests, --fuzz"
        echo "those of the fuzz run. Packages already installed are left alone."
        exit 0
        ;;
    *) usage ;;
    esac
done

installed() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q ' installed$'
}

missing=
for p in $packages; do
    command -v dpkg-query >/dev/null 2>&1 && installed "$p" || missing="$missing $p"
done
if [ -z "$missing" ]; then
    echo "$me: the packages needed are installed"
    exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
    echo "$me: apt-get not found; install these packages (Debian's names) with your" >&2
    echo "$me: system's own tools:$missing" >&2
    exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
    echo "$me: installing through sudo:$missing"
else
    echo "$me: these packages are missing:$missing" >&2
    echo "$me: installing them needs root: run this as root, or set up sudo for your user" >&2
    exit 1
fi

# No questions from the packages' configuration: the commands may run without a terminal.
apt() {
    if [ -n "$as_root" ]; then
        sudo DEBIAN_FRONTEND=noninteractive apt-get "$@"
    else
        DEBIAN_FRONTEND=noninteractive apt-get "$@"
    fi
}

fail() {
    echo "$me: $1 failed${as_root:+ (through sudo: is your user allowed to use it?)}" >&2
    exit 1
}

# A fresh system has no package lists yet.
apt update || fail "apt-get update"
# shellcheck disable=SC2086
apt install -y $missing || fail "apt-get install"
