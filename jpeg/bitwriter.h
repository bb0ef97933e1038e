#pragma once

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace jpeg {

// Writes entropy-coded JPEG data into the end of a byte array: bits most significant first, a
// zero byte stuffed after every 0xFF, the last byte padded with ones. The array grows in whole
// chunks and is cut to what was written by finish().
class BitWriter {
public:
    explicit BitWriter(QByteArray& out)
        : m_out(out)
        , m_at(out.size())
        , m_data(out.data())
    {
    }

    // The low `count` bits of `bits` (count <= 32).
    void put(std::uint32_t bits, int count)
    {
        m_bits = (m_bits << count) | (bits & ((std::uint64_t(1) << count) - 1));
        m_count += count;
        if (m_count >= 32)
            flushWords();
    }

    // Pads the last byte with ones and cuts the array to what was written.
    void finish()
    {
        if (m_count % 8)
            put(0x7F, 8 - m_count % 8);
        while (m_count >= 8) {
            reserve(2);
            m_count -= 8;
            putByte(static_cast<std::uint8_t>(m_bits >> m_count));
        }
        m_out.resize(m_at);
    }

private:
    void reserve(qsizetype bytes)
    {
        if (m_out.size() - m_at < bytes) {
            m_out.resize(std::max<qsizetype>(2 * m_out.size(), m_at + 65536));
            m_data = m_out.data();
        }
    }

    void putByte(std::uint8_t byte)
    {
        m_data[m_at++] = static_cast<char>(byte);
        if (byte == 0xFF)
            m_data[m_at++] = 0;
    }

    void flushWords()
    {
        // Four bytes with their stuffing; most words hold no 0xFF and go at once.
        reserve(16);
        m_count -= 32;
        const auto word = static_cast<std::uint32_t>(m_bits >> m_count);
        if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
            const std::uint32_t bigEndian = qToBigEndian(word);
            std::memcpy(m_data + m_at, &bigEndian, 4);
            m_at += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            putByte(static_cast<std::uint8_t>(word >> shift));
    }

    QByteArray& m_out;
    qsizetype m_at;
    char* m_data;
    std::uint64_t m_bits = 0; // the low m_count bits are pending
    int m_count = 0;
};

} // namespace jpeg
