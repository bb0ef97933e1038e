#pragma once

#include <QRect>

// The window's design is in twips; Qt lays out in logical pixels (96 per inch).
constexpr int twipsPerPixel = 15;
constexpr int pixels(int twips)
{
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}
constexpr int twips(int pixels)
{
    return pixels * twipsPerPixel;
}
inline QRect designRect(int left, int top, int width, int height)
{
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}
