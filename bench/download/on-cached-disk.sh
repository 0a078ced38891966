#!/usr/bin/env bash
# Runs bench_download on a disk with a large volatile write cache, as USB
# sticks, SD cards and many virtual disks have: an ext4 file system on a loop
# device over a file, whose pages wait in the page cache until the file system
# asks for a flush, which then writes out all the cache holds. Without flushes
# while it arrives, a download's last fsync pays for the whole file there.
# Needs root (losetup, mount) and 4 GiB free in /var/tmp.
#
#   bash bench/download/on-cached-disk.sh BUILD_DIR [rounds] [MiB] [MB/s]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [rounds] [MiB] [MB/s]}
shift
image=$(mktemp /var/tmp/kestrune-cached-disk.XXXXXX)
mountpoint=$(mktemp -d)
device=

cleanup() {
  umount "$mountpoint" 2>/dev/null || true
  [[ -n $device ]] && losetup -d "$device"
  rm -f "$image"
  rmdir "$mountpoint"
}
trap cleanup EXIT

truncate -s 4G "$image"
device=$(losetup --find --show "$image")
mkfs.ext4 -q "$device"
mount "$device" "$mountpoint"
TMPDIR=$mountpoint "$build/bench/download/bench_download" "$@"
