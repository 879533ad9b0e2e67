#!/usr/bin/env bash
# Writes the picture fixtures of lv_pictures_test into this folder. Run it again only to change
# them; the files are committed. Needs ImageMagick's convert and python3 (for the few formats
# convert cannot write and for the deliberately damaged files).
#
# Most fixtures are the same 4x2 picture, so the tests can check its pixels in every format:
#   red    green  blue    white (transparent in the alpha variants)
#   black  grey   yellow  cyan          (grey is 128 in 8 bits, 32896 in 16)
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Without the date chunks and properties, the same script writes the same bytes.
im() { convert "${@:1:$#-1}" -define png:exclude-chunks=date,time +set date:create +set date:modify "${@: -1}"; }

row2='( xc:rgb(0,0,0) xc:rgb(128,128,128) xc:rgb(255,255,0) xc:rgb(0,255,255) +append )'
# shellcheck disable=SC2086
im -size 1x1 '(' 'xc:rgb(255,0,0)' 'xc:rgb(0,255,0)' 'xc:rgb(0,0,255)' 'xc:rgb(255,255,255)' +append ')' \
  $row2 -append +repage "$tmp/base.png"
# shellcheck disable=SC2086
im -size 1x1 '(' 'xc:rgb(255,0,0)' 'xc:rgb(0,255,0)' 'xc:rgb(0,0,255)' xc:none +append ')' \
  $row2 -append +repage "$tmp/alpha.png"
base=$tmp/base.png
alpha=$tmp/alpha.png
# The base picture enlarged to 8x8 blocks of one colour each, for the lossy formats.
im "$base" -sample 800% "$tmp/blocks.png"
blocks=$tmp/blocks.png

# PNG
im "$base" -define png:color-type=2 PNG24:png_rgb8.png
im "$alpha" PNG32:png_rgba8.png
im "$base" -colorspace gray -define png:color-type=0 -define png:bit-depth=8 png_gray8.png
im "$alpha" -colorspace gray -define png:color-type=4 -define png:bit-depth=8 png_graya8.png
im "$base" -depth 16 PNG48:png_rgb16.png
im "$base" PNG8:png_palette.png

# JPEG: colour and CMYK blocks for pixel checks; photographs in each sampling layout, progressive
# and greyscale, tall and wide, for the row-by-row thumbnail.
im "$blocks" -quality 95 -sampling-factor 1x1 jpeg_rgb.jpg
im "$blocks" -quality 95 -colorspace cmyk jpeg_cmyk.jpg
photo() { im -seed 3 -size "$1" plasma:fractal -resize "$2!" -quality 40 "${@:3}"; }
photo 40x400 97x1203 -sampling-factor 2x2 jpeg_photo_420.jpg
photo 40x400 97x1203 -sampling-factor 2x1 jpeg_photo_422.jpg
photo 40x400 97x1203 -sampling-factor 1x2 jpeg_photo_440.jpg
photo 40x400 97x1203 -sampling-factor 1x1 jpeg_photo_444.jpg
photo 40x400 97x1203 -interlace Plane jpeg_photo_progressive.jpg
photo 400x40 1203x97 -colorspace gray jpeg_photo_gray.jpg
photo 40x40 131x67 -colorspace cmyk jpeg_photo_cmyk.jpg

# GIF (87a is 89a without extensions under the older name), BMP, Radiance HDR
im "$base" gif_89a.gif
im "$base" '(' "$base" -negate ')' gif_animated.gif
im "$base" -type TrueColor BMP3:bmp_rgb24.bmp
im "$alpha" BMP:bmp_rgba32.bmp
im "$base" -depth 32 hdr_rgb.hdr

# WebP
im "$base" -define webp:lossless=true webp_lossless.webp
im "$alpha" -define webp:lossless=true webp_alpha.webp
im "$blocks" -quality 90 webp_lossy.webp
im -delay 10 "$blocks" '(' "$blocks" -negate ')' -define webp:lossless=true webp_animated.webp

# TIFF: both byte orders, 8 and 16 bits, 32-bit float grey, and a palette for the general path.
im "$base" -type TrueColor -depth 8 -define tiff:endian=lsb -compress lzw tiff_le_rgb8.tif
im "$base" -type TrueColor -depth 16 -define tiff:endian=msb -compress zip tiff_be_rgb16.tif
im "$base" -colorspace gray -depth 32 -define tiff:endian=lsb -define quantum:format=floating-point tiff_gray_float.tif
im "$base" -type Palette tiff_palette.tif

# PNM, P1 to P7
im "$base" -monochrome -compress none pnm_p1.pbm
im "$base" -colorspace gray -compress none pnm_p2.pgm
im "$base" -compress none pnm_p3.ppm
im "$base" -monochrome pnm_p4.pbm
im "$base" -colorspace gray -depth 8 pnm_p5.pgm
im "$base" -colorspace gray -depth 16 pnm_p5_16.pgm
im "$base" -depth 8 pnm_p6.ppm
im "$alpha" -depth 8 pnm_p7_rgba.pam

# DDS (convert writes DXT1, DXT5 and uncompressed; DXT3 is written below) and ICO
im "$blocks" -define dds:compression=dxt1 -define dds:mipmaps=0 dds_dxt1.dds
im "$alpha" -sample 400% -define dds:compression=dxt5 -define dds:mipmaps=0 dds_dxt5.dds
im "$alpha" -define dds:compression=none -define dds:mipmaps=0 dds_rgba.dds
im "$base" ico_bmp.ico
im -size 256x256 xc:red ico_png.ico

# Thumbnails: one odd-sized picture (soft gradients and hard edges) in each depth and layout the
# row-by-row readers handle differently. The 16-bit PPM, farbfeld and QOI forms are written by
# the tests themselves from thumb_rgb8.png.
im -size 421x283 -define gradient:angle=35 'gradient:#f60-#06c' -fill '#ffee00' -draw 'circle 110,110 150,150' \
  -fill '#102030' -draw 'rectangle 260,50 390,220' -fill white -draw 'polygon 40,270 200,180 230,275' \
  -alpha off -depth 8 "$tmp/thumb.png"
thumb=$tmp/thumb.png
im "$thumb" -define png:color-type=2 PNG24:thumb_rgb8.png
im "$thumb" -depth 16 PNG48:thumb_rgb16.png
im "$thumb" -colors 200 PNG8:thumb_palette.png
im "$thumb" -interlace PNG PNG24:thumb_interlaced.png
im "$thumb" '(' -size 421x283 gradient:white-black ')' -compose copy_opacity -composite -colorspace gray \
  -define png:color-type=4 -depth 8 thumb_graya8.png
im "$thumb" -quality 90 -interlace JPEG thumb_progressive.jpg
im "$thumb" -depth 16 -define tiff:tile-geometry=64x64 -compress zip thumb_tiled16.tif
im "$thumb" -define quantum:format=floating-point -depth 32 -compress zip thumb_float.tif
im "$thumb" -define webp:lossless=true thumb_lossless.webp
im "$thumb" -quality 90 thumb_lossy.webp
im thumb_graya8.png -colorspace sRGB -quality 90 thumb_alpha.webp
im "$thumb" thumb.gif
im "$thumb" thumb.hdr
im "$thumb" -resize 131x89! -depth 8 "$tmp/thumb_small.ppm"

# Must-fail inputs made by convert
im "$base" bad_tga.tga
im "$base" bad_avif.avif
printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="4" height="2" fill="red"/></svg>\n' >bad_svg.svg
# Every RIFF container is taken for WebP; a WAVE file must then fail as a damaged one.
printf 'RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0data\0\0\0\0' >bad_riff.wav
printf '<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n' >bad_html.html
: >bad_empty

THUMB_SMALL=$tmp/thumb_small.ppm python3 - <<'EOF'
import os, struct, zlib

def px(alpha):
    top = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 0 if alpha else 255)]
    return top + [(0, 0, 0, 255), (128, 128, 128, 255), (255, 255, 0, 255), (0, 255, 255, 255)]

# GIF87a: the 89a file's blocks under the 87a name, with any extension blocks left out.
src = open("gif_89a.gif", "rb").read()
out = bytearray(b"GIF87a" + src[6:13])
at = 13
if src[10] & 0x80:
    table = 3 * (2 << (src[10] & 7))
    out += src[at:at + table]
    at += table
while at < len(src):
    kind = src[at]
    if kind == 0x21:  # extension: label, then sub-blocks
        at += 2
        while src[at]:
            at += src[at] + 1
        at += 1
    elif kind == 0x2C:  # image: descriptor, local table, LZW size, sub-blocks
        start = at
        flags = src[at + 9]
        at += 10
        if flags & 0x80:
            at += 3 * (2 << (flags & 7))
        at += 1
        while src[at]:
            at += src[at] + 1
        at += 1
        out += src[start:at]
    else:
        out += src[at:at + 1]
        break
open("gif_87a.gif", "wb").write(bytes(out))

# QOI with only literal-colour chunks (a valid if plain encoding), and a truncated copy.
def qoi(channels):
    data = bytearray(b"qoif" + struct.pack(">IIBB", 4, 2, channels, 0))
    for r, g, b, a in px(channels == 4):
        data += bytes([0xFF, r, g, b, a]) if channels == 4 else bytes([0xFE, r, g, b])
    return bytes(data + b"\0" * 7 + b"\1")
open("qoi_rgb.qoi", "wb").write(qoi(3))
open("qoi_rgba.qoi", "wb").write(qoi(4))
open("bad_truncated.qoi", "wb").write(qoi(4)[:-12])

# farbfeld, 16-bit RGBA
ff = b"farbfeld" + struct.pack(">II", 4, 2)
for p in px(True):
    ff += struct.pack(">4H", *(v * 257 for v in p))
open("farbfeld.ff", "wb").write(ff)

# DXT3: an 8x4 surface, two blocks: red with alpha running 0..15 (times 17), and blue opaque.
def dds_header(width, height, four_cc):
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, four_cc, 0, 0, 0, 0, 0)
    return (b"DDS " + struct.pack("<7I", 124, 0x1007, height, width, 0, 0, 0) + b"\0" * 44
            + pixel_format + struct.pack("<5I", 0x1000, 0, 0, 0, 0))
red, blue = 0xF800, 0x001F
alphas = bytes((2 * i) | ((2 * i + 1) << 4) for i in range(8))  # pixel p has alpha p
block_red = alphas + struct.pack("<HHI", red, 0, 0)
block_blue = b"\xff" * 8 + struct.pack("<HHI", blue, 0, 0)
open("dds_dxt3.dds", "wb").write(dds_header(8, 4, b"DXT3") + block_red + block_blue)

# EXR: uncompressed scan lines; channels are stored in name order.
def attr(name, kind, value):
    return name + b"\0" + kind + b"\0" + struct.pack("<i", len(value)) + value
def exr_header(width, height, names, pixel_type):  # pixel type 1 is half, 2 float
    channels = b"".join(c + b"\0" + struct.pack("<iBBBBii", pixel_type, 0, 0, 0, 0, 1, 1) for c in names) + b"\0"
    box = struct.pack("<4i", 0, 0, width - 1, height - 1)
    return (b"\x76\x2f\x31\x01" + struct.pack("<I", 2)
            + attr(b"channels", b"chlist", channels)
            + attr(b"compression", b"compression", b"\0")
            + attr(b"dataWindow", b"box2i", box)
            + attr(b"displayWindow", b"box2i", box)
            + attr(b"lineOrder", b"lineOrder", b"\0")
            + attr(b"pixelAspectRatio", b"float", struct.pack("<f", 1))
            + attr(b"screenWindowCenter", b"v2f", struct.pack("<2f", 0, 0))
            + attr(b"screenWindowWidth", b"float", struct.pack("<f", 1)) + b"\0")

# 32-bit float R, G, B, A channels (stored A, B, G, R).
header = exr_header(4, 2, (b"A", b"B", b"G", b"R"), 2)
pixels = [tuple(v / 255 for v in p) for p in px(True)]
lines = []
for y in range(2):
    row = pixels[4 * y:4 * y + 4]
    data = b"".join(struct.pack("<4f", *(p[c] for p in row)) for c in (3, 2, 1, 0))
    lines.append(struct.pack("<ii", y, len(data)) + data)
first = len(header) + 8 * len(lines)
offsets = struct.pack("<2Q", first, first + len(lines[0]))
open("exr_rgba_float.exr", "wb").write(header + offsets + b"".join(lines))

# EXR with half-float R, G, B channels, the small thumbnail picture in linear light.
def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][: width * height * 3]
width, height, rgb = read_ppm(os.environ["THUMB_SMALL"])
header = exr_header(width, height, (b"B", b"G", b"R"), 1)
lines = []
for y in range(height):
    row = rgb[3 * width * y: 3 * width * (y + 1)]
    data = b"".join(struct.pack("<%de" % width, *((row[3 * x + c] / 255) ** 2.2 for x in range(width))) for c in (2, 1, 0))
    lines.append(struct.pack("<ii", y, len(data)) + data)
first = len(header) + 8 * len(lines)
offsets = b""
for line in lines:
    offsets += struct.pack("<Q", first)
    first += len(line)
open("thumb_half.exr", "wb").write(header + offsets + b"".join(lines))

# A JPEG cut short inside its data, and a PNG whose final (IEND) checksum is wrong.
jpeg = open("jpeg_photo_420.jpg", "rb").read()
open("bad_truncated.jpg", "wb").write(jpeg[: len(jpeg) * 2 // 3])
png = bytearray(open("png_rgb8.png", "rb").read())
png[-1] ^= 0xFF
open("bad_crc.png", "wb").write(bytes(png))

# Tiny files that claim huge pictures: they must fail before anything of that size is allocated.
open("bad_huge.ff", "wb").write(b"farbfeld" + struct.pack(">II", 100000, 100000))
open("bad_huge.pgm", "wb").write(b"P5 70000 70000 255\n\0")
EOF
ls -l
