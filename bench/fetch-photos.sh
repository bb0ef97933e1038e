#!/usr/bin/env bash
# Copies real photographs from Debian's wallpaper packages into bench/photos/ (not committed):
# 38 photos from 0.3 to 20 megapixels. Then builds the smaller set that the perceptual sweep
# measures, split into bench/photos/tuning/ and bench/photos/checking/ (see the README for the
# rule). Usage: fetch-photos.sh [folder]. Installs the packages when run as root and they are
# missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/photos"}
# The photos, and the peers runbench measures beside the run.
packages=(mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04
    plasma-workspace-wallpapers imagemagick jpegoptim libjpeg-turbo-progs)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "missing packages: ${missing[*]} (run as root or install them)" >&2
        exit 1
    fi
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# Photographs only: the packages also ship renders, drawings and logos, which are left out.
photos=(
    mate/nature/Aqua.jpg mate/nature/Blinds.jpg mate/nature/Dune.jpg
    mate/nature/FreshFlower.jpg mate/nature/Garden.jpg mate/nature/GreenMeadow.jpg
    mate/nature/LadyBird.jpg mate/nature/RainDrops.jpg mate/nature/Storm.jpg
    mate/nature/TwoWings.jpg mate/nature/Wood.jpg mate/nature/YellowFlower.jpg
    Bridge_by_Sander_Klootwijk.jpg Dragonfly_by_Bolly.jpg Kleiber_by_Lukas_Baubkus.jpg
    Picture_0B_by_freespace.jpg Picture_1A_by_freespace.jpg Wine_by_Jakkub_Mede.jpg
    aitzgorri_by_Aitzol_Berasategi.jpg analogpattern_by_Peter_Nerlich.jpg
    free_by_Peter_Nerlich.jpg friends_by_Aitzol_Berasategi.jpg greentock_by_Peter_Nerlich.jpg
    life_by_Aitzol_Berasategi.jpg picosdeeuropa_by_Aitzol_Berasategi.jpg
    seeding_by_Clements_Engelhardt.jpg sunset_by_Aitzol_Berasategi.jpg
)
# Plasma's photos come in one size (its other sizes are links to it); smaller ones are made from
# it with ImageMagick at quality 92 for the set's phone- and web-sized pictures. Name/size pairs.
plasma=(
    BytheWater/640x480 ColdRipple/640x480 Grey/800x600 Kite/1024x768
    EveningGlow/1280x1024 Path/1280x800 summer_1am/1600x1200 DarkestHour/1920x1080
    FallenLeaf/1920x1200 OneStandsOut/2560x1600 ColorfulCups/2560x1600
)
mkdir -p "$out"
count=0
copy() {
    if [[ -f $1 ]]; then
        cp "$1" "$out/$2"
        count=$((count + 1))
    else
        echo "not found: $1" >&2
    fi
}
for photo in "${photos[@]}"; do
    copy "/usr/share/backgrounds/$photo" "$(basename "$photo")"
done
for entry in "${plasma[@]}"; do
    name=${entry%/*} size=${entry#*/}
    source=/usr/share/wallpapers/$name/contents/images/2560x1600.jpg
    if [[ $size == 2560x1600 ]]; then
        copy "$source" "$name.jpg"
    elif [[ -f $source ]]; then
        convert "$source" -resize "$size^" -gravity center -extent "$size" -quality 92 \
            "$out/${name}_$size.jpg"
        count=$((count + 1))
    else
        echo "not found: $source" >&2
    fi
done
echo "$count photographs in $out"

# The perceptual set: photographs from packages whose files are taken out of the .deb without
# installing it (apt-get download), plus the smaller wallpapers above.
#   kphotoalbum: its demo album, camera photos with EXIF, most of them of people, 800 pixels wide;
#   opencv-doc: the example photographs (standard test pictures, a football player, buildings);
#   python3-skimage: its colour test photographs; libjxl-testdata: a flower photographed in RAW.
# PNG sources are saved as JPEG at quality 95 by libjpeg-turbo (4:2:0), as a phone would.
looks=(
    kphotoalbum:usr/share/kphotoalbum/demo/{anne_helene,bar55,bar55_2,blackie,cold_water,donna,donna_2,grand_canyon_1,grand_canyon_2,grand_canyon_3,jesper,jesper_2,new_wave_1,new_wave_2,pool,pool_2,qt-logo,skagen,skagen_2,snow,spiff,spiff_2,sunset,wayne}.jpg
    opencv-doc:usr/share/doc/opencv-doc/examples/data/{aero1,aloeL,apple,baboon,board,building,butterfly,fruits,home,leuvenA,messi5,orange,squirrel_cls}.jpg
    opencv-doc:usr/share/doc/opencv-doc/examples/data/{chicky_512,graf1,rubberwhale1}.png
    opencv-doc:usr/share/doc/opencv-doc/examples/alphamat/input_images/plant.jpg
    python3-skimage:usr/lib/python3/dist-packages/skimage/data/{astronaut,chelsea,coffee,motorcycle_left}.png
    python3-skimage:usr/lib/python3/dist-packages/skimage/data/rocket.jpg
    libjxl-testdata:usr/share/libjxl-testdata/jxl/flower/flower.png
)
# The colour wallpapers of the set above that the converter was tuned on, up to 1.5 megapixels:
# all of them go to the tuning half.
tuned=(BytheWater_640x480 Kite_1024x768 Path_1280x800 EveningGlow_1280x1024 GreenMeadow
    Picture_1A_by_freespace)

debs=$(mktemp -d)
chmod 755 "$debs" # apt-get downloads as its own user
trap 'rm -rf "$debs"' EXIT
mkdir -p "$out/tuning" "$out/checking"
rm -f "$out/tuning/"*.jpg "$out/checking/"*.jpg
for name in "${tuned[@]}"; do
    [[ -f $out/$name.jpg ]] && cp "$out/$name.jpg" "$out/tuning/"
done
declare -A unpacked
declare -A prefix=([kphotoalbum]=kphotoalbum [opencv-doc]=opencv [python3-skimage]=skimage
    [libjxl-testdata]=libjxl)
for entry in "${looks[@]}"; do
    package=${entry%%:*} path=${entry#*:}
    if [[ -z ${unpacked[$package]:-} ]]; then
        (cd "$debs" && apt-get download -q "$package" >/dev/null) || {
            echo "cannot download $package" >&2
            exit 1
        }
        dpkg-deb -x "$debs/${package}"_*.deb "$debs/root"
        unpacked[$package]=1
    fi
    base=$(basename "$path")
    name="${prefix[$package]}-${base%.*}.jpg"
    # The half: tuning when the first hex digit of the MD5 of the file name is even.
    digit=$(printf %s "$name" | md5sum | cut -c1)
    half=$([[ $((16#$digit % 2)) -eq 0 ]] && echo tuning || echo checking)
    if [[ ! -f $debs/root/$path ]]; then
        echo "not found: $package $path" >&2
    elif [[ $path == *.jpg ]]; then
        cp "$debs/root/$path" "$out/$half/$name"
    else
        convert "$debs/root/$path" -depth 8 ppm:- | cjpeg -quality 95 -optimize >"$out/$half/$name"
    fi
done
echo "$(ls "$out/tuning" | wc -l) photographs in $out/tuning, $(ls "$out/checking" | wc -l) in $out/checking"

# Camera and phone originals, the files people reduce: saved at quality 90 to 97, 4:2:0 mostly.
# They are made as a camera makes them, from pictures with no JPEG grid left in them: each large
# wallpaper filtered down (Lanczos, in linear light) by 2 or 3, so that no block of its own
# compression survives, and the RAW-derived flower from its lossless file. The quality (90 + the
# second hex digit of the name's MD5 mod 8) and the sampling (4:4:4 when the third is below 4)
# depend on the name alone, the half on the first digit as above.
originals=(
    Aqua:2 Bridge_by_Sander_Klootwijk:2 ColorfulCups:2 Dragonfly_by_Bolly:3 Garden:2
    Kleiber_by_Lukas_Baubkus:3 LadyBird:2 OneStandsOut:2 Picture_0B_by_freespace:2
    Wine_by_Jakkub_Mede:2 Wood:2 YellowFlower:2 aitzgorri_by_Aitzol_Berasategi:2
    analogpattern_by_Peter_Nerlich:2 free_by_Peter_Nerlich:2 friends_by_Aitzol_Berasategi:2
    greentock_by_Peter_Nerlich:2 life_by_Aitzol_Berasategi:2 picosdeeuropa_by_Aitzol_Berasategi:2
    seeding_by_Clements_Engelhardt:3 sunset_by_Aitzol_Berasategi:3 TwoWings:2 Storm:2 Blinds:2
    RainDrops:2 Dune:2
)
# Plasma's photos at their packaged size, beside the smaller ones above that the converter was
# tuned on.
plasmaOriginals=(DarkestHour FallenLeaf summer_1am)
mkdir -p "$out/originals/tuning" "$out/originals/checking"
rm -f "$out/originals/tuning/"*.jpg "$out/originals/checking/"*.jpg
saveOriginal() { # name, then a PPM on standard input
    local sum quality sampling half
    sum=$(printf %s "$1" | md5sum)
    quality=$((90 + 16#${sum:1:1} % 8))
    sampling=$([[ $((16#${sum:2:1})) -lt 4 ]] && echo 1x1 || echo 2x2)
    half=$([[ $((16#${sum:0:1} % 2)) -eq 0 ]] && echo tuning || echo checking)
    cjpeg -quality "$quality" -sample "$sampling" >"$out/originals/$half/$1"
}
for entry in "${originals[@]}"; do
    name=${entry%%:*} factor=${entry#*:}
    [[ -f $out/$name.jpg ]] || { echo "not found: $name.jpg" >&2; continue; }
    convert "$out/$name.jpg" -colorspace RGB -filter Lanczos -resize "$((100 / factor))%" \
        -colorspace sRGB -depth 8 ppm:- | saveOriginal "original-$name.jpg"
done
for name in "${plasmaOriginals[@]}"; do
    source=/usr/share/wallpapers/$name/contents/images/2560x1600.jpg
    [[ -f $source ]] || { echo "not found: $source" >&2; continue; }
    convert "$source" -colorspace RGB -filter Lanczos -resize 50% -colorspace sRGB -depth 8 \
        ppm:- | saveOriginal "original-$name.jpg"
done
flower=$debs/root/usr/share/libjxl-testdata/jxl/flower/flower.png
[[ -f $flower ]] && convert "$flower" -depth 8 ppm:- | saveOriginal original-flower.jpg
echo "$(ls "$out/originals/tuning" | wc -l) originals in $out/originals/tuning," \
    "$(ls "$out/originals/checking" | wc -l) in $out/originals/checking"
