#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// The natural (row-major) position of each zigzag position: the order JPEG codes a block in.
inline constexpr std::array<int, 64> naturalOfZigzag { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18,
    11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50,
    43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55,
    62, 63 };

// A mask of natural positions (bit i: position i) as one of zigzag positions, a byte at a time.
inline std::uint64_t zigzagMask(std::uint64_t natural)
{
    using Table = std::array<std::array<std::uint64_t, 256>, 8>;
    static constexpr Table bytes = [] {
        Table table {};
        for (int k = 0; k < 64; ++k)
            for (int value = 0; value < 256; ++value)
                if (value & (1 << (naturalOfZigzag[k] % 8)))
                    table[naturalOfZigzag[k] / 8][value] |= std::uint64_t(1) << k;
        return table;
    }();
    std::uint64_t bits = 0;
    for (int byte = 0; byte < 8; ++byte)
        bits |= bytes[byte][(natural >> (8 * byte)) & 0xFF];
    return bits;
}

} // namespace jpeg
