// Builds parameter sets bit by bit for the tests: the syntax elements are
// written in order, then emulation-prevention bytes can be inserted.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
public:
    // n bits of v, most significant first; bits above the 64th are zero.
    void u(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            bit(i < 64 ? (v >> i) & 1 : 0);
    }
    void ue(uint32_t v)
    {
        uint64_t x = (uint64_t)v + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(0, len);
        u(x, len + 1);
    }
    void se(int32_t v) { ue(v > 0 ? (uint32_t)(2 * (int64_t)v - 1) : (uint32_t)(-2 * (int64_t)v)); }
    // rbsp_stop_one_bit and alignment zeros.
    void trailing()
    {
        bit(1);
        while (nbits_ % 8)
            bit(0);
    }
    void align()
    {
        while (nbits_ % 8)
            bit(0);
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    int bits() const { return nbits_; }
    // The bytes with 00 00 03 inserted wherever 00 00 would meet 00..03.
    std::vector<uint8_t> escaped() const
    {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void bit(unsigned b)
    {
        if (nbits_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= (uint8_t)(0x80 >> (nbits_ % 8));
        nbits_++;
    }
    std::vector<uint8_t> bytes_;
    int nbits_ = 0;
};
