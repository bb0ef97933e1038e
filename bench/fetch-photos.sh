#!/usr/bin/env bash
# Copies real photographs from Debian's wallpaper packages into bench/photos/ (not committed):
# 38 photos from 0.3 to 20 megapixels. Usage: fetch-photos.sh [folder]. Installs the packages
# when run as root and they are missing.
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
