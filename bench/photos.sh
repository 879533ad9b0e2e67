# Photograph-like pictures for the benchmarks: a smooth fractal with fine grain, 4:2:0 at quality
# 90, about the size per pixel of a camera's JPEG. Sourced; make_photos <folder> writes
# photo_3840x2160.jpg and photo_6000x4000.jpg there unless they are already there.
make_photos() {
  local folder=$1 magick size picture w h
  # The real ImageMagick binary, not a wrapper script in front of it.
  magick=$(command -v /usr/bin/convert || command -v convert)
  mkdir -p "$folder"
  for size in 3840x2160 6000x4000; do
    picture=$folder/photo_$size.jpg
    [ -s "$picture" ] && continue
    w=${size%x*} h=${size#*x}
    "$magick" -seed 1 -size "$((w / 4))x$((h / 4))" plasma:fractal -resize "$size!" \
      -seed 2 -attenuate 0.3 +noise Gaussian -sampling-factor 2x2 -quality 90 "$picture"
  done
}
