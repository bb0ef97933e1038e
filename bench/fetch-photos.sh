#!/usr/bin/env bash
# Copies real photographs from Debian's wallpaper packages into bench/photos/ (not committed).
# Usage: fetch-photos.sh [folder]. Installs the packages when run as root and they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/photos"}
packages=(mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04)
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
mkdir -p "$out"
count=0
for photo in "${photos[@]}"; do
    source=/usr/share/backgrounds/$photo
    if [[ -f $source ]]; then
        cp "$source" "$out/"
        count=$((count + 1))
    else
        echo "not found: $source" >&2
    fi
done
echo "$count photographs in $out"
