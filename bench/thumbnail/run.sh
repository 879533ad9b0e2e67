#!/usr/bin/env bash
# Thumbnail benchmark: the 300x300 JPEG thumbnail (quality 75) of one photograph-like picture in
# each format the program reads and a peer reads too, at 24, 100 and 400 megapixels, as whole
# processes side by side with vipsthumbnail and ImageMagick's `convert -thumbnail`, run in turns.
# Time, peak memory, and the SSIM and PSNR of each thumbnail against one reference made from the
# same file. Writes RESULTS.md here; README.md says what is measured and the targets.
#
#   bash bench/thumbnail/run.sh
#
# LV_BUILD: the build folder (default build/). SIZES: megapixel sizes to run (default "24 100
# 400"); each size keeps its figures beside its pictures, and RESULTS.md shows the latest run of
# each. RUNS: rounds per size as size:rounds (default "24:5 100:3 400:2"). LV_INPUTS: where the
# pictures are kept between runs (default bench/out/thumbnail; about 12 GB with 400 megapixels).
# MAKE_ONLY=1: make the pictures and their references, run nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${LV_BUILD:-$top/build}
sizes=${SIZES:-24 100 400}
runs=${RUNS:-24:5 100:3 400:2}
inputs=${LV_INPUTS:-$top/bench/out/thumbnail}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLV_EMBED_WEB=OFF >/dev/null
fi
ninja -C "$build" lv_thumbnail_bench lv_bench_photo lv_bench_ssim >/dev/null
tool() { find "$build" -name "$1" -type f -executable | head -1; }
photo=$(tool lv_bench_photo)

# Width and height of each size: 3:2 like a camera's picture, so that every tool's thumbnail is
# exactly 300x200 and compares pixel for pixel with the reference.
dimensions() {
  case $1 in
    24) echo 6000 4000 ;;
    100) echo 12240 8160 ;;
    400) echo 24480 16320 ;;
    *) echo "unknown size $1" >&2; exit 2 ;;
  esac
}

mkdir -p "$inputs"
# Each picture is made once and kept. A 400-megapixel set takes about 9 GB and its making passes
# through 4 GB of intermediate files: refuse to start on a disk that cannot hold it.
free_gib=$(($(df --output=avail -k "$inputs" | tail -1) / 1048576))
for size in $sizes; do
  [ -f "$inputs/$size/done" ] && continue
  need=$((size * 30 / 1000 + 2))
  if [ "$free_gib" -lt "$need" ]; then
    echo "$size megapixels needs about $need GiB free in $inputs; $free_gib GiB are" >&2
    exit 1
  fi
  read -r w h < <(dimensions "$size")
  dir=$inputs/$size
  rm -rf "$dir"; mkdir -p "$dir"
  echo "making the $size-megapixel pictures in $dir" >&2
  "$photo" "$w" "$h" "$dir/master"
  mv "$dir/master.ppm" "$dir/photo.ppm"
  mv "$dir/master.exr" "$dir/photo.exr"
  # Sequential access: vips streams the rows instead of holding the picture.
  src="$dir/photo.ppm[access=sequential]"
  vips jpegsave "$src" "$dir/photo.jpg" --Q 90 --subsample-mode on
  vips jpegsave "$src" "$dir/photo-progressive.jpg" --Q 90 --subsample-mode on --interlace
  vips pngsave "$src" "$dir/photo.png"
  vips pngsave "$dir/master.16.ppm[access=sequential]" "$dir/photo-16.png"
  rm "$dir/master.16.ppm"
  vips tiffsave "$src" "$dir/photo.tif" --tile --tile-width 256 --tile-height 256 --compression deflate
  # WebP holds at most 16383 pixels a side.
  if [ "$w" -le 16383 ] && [ "$h" -le 16383 ]; then vips webpsave "$src" "$dir/photo.webp" --Q 90; fi
  # The reference: an exact area average down to four times the thumbnail, then Lanczos 3, from
  # each file itself (so a lossy format is compared with what its own file holds).
  for picture in "$dir"/photo*; do
    name=$(basename "$picture")
    vips resize "$picture" "$dir/ref.v" "$(python3 -c "print(300/$w)")" --vscale "$(python3 -c "print(200/$h)")" \
      --kernel lanczos3 --gap 4
    vips colourspace "$dir/ref.v" "$dir/ref.$name.ppm" srgb
    rm "$dir/ref.v"
  done
  touch "$dir/done"
done

[ -n "${MAKE_ONLY:-}" ] && exit 0
python3 "$here/compare.py" --inputs "$inputs" --sizes "$sizes" --runs "$runs" \
  --ours "$(tool lv_thumbnail_bench)" --ssim "$(tool lv_bench_ssim)" --results "$here/RESULTS.md" \
  --commit "$(git -C "$top" rev-parse --short HEAD)$(git -C "$top" status --porcelain -- host | grep -q . && echo ' with uncommitted changes')"
