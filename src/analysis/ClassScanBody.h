// The order-class scans of the area means, written once over an
// instruction-set description `Isa` defined by the including unit (inside its
// own unnamed namespace, so that no unit shares code compiled for another
// set; for the same reason the body calls no library templates):
//   V, kLanes (16-byte lanes per register), Load (unaligned), LoadAligned and
//   StoreAligned, Zero, Set1, Set1x16, And, AndNot (b without a), Or, Xor,
//   Sub8, Add16, Add32, CmpGt8, CmpEq32, ShiftRight16<n>, ShiftRight32<n>,
//   UnpackLo8, UnpackHi8, MulAdd16, ByteTotal (the sum of the byte lanes),
//   and the byte moves across a whole register for 24-bit pixels:
//   NextBytes (the bytes 1 and 2 places on from each byte) and
//   ShiftInBytes<n> (moved up n bytes, the top bytes of the register before
//   coming in).
//
// A group is as many pixels as a register has bytes, in three or four
// registers of bytes in place. Each pixel is tested at its first byte against
// the class orderings in turn, and goes to the first that holds. A byte
// counter takes at most 4 a group, a 16-bit sum at most 255 (24-bit pixels)
// or 4 x 255 (32-bit ones), and the sums are added up as signed 16-bit
// values: both are added up, a chunk of groups at a time, before they could
// overflow.

template <int Bpp>
class TClassScanKernel {
public:
    using V = Isa::V;
    static constexpr int kBytes = 16 * Isa::kLanes;
    static constexpr int32_t kGroup = kBytes;

    // Adds the pixels of classes 1..6 of the leading whole groups of the row
    // of count pixels from p to classes[0..5]; returns the pixels done.
    static int32_t Count(const uint8_t *p, int32_t count, int64_t *classes) {
        int32_t i = 0;
        while (i + kGroup <= count) {
            const int32_t groups = ChunkGroups(count - i);
            // failing[k] counts the pixels failing classes 1 .. k + 1.
            V pixels = Isa::Zero();
            V failing[5];
            for (auto &c : failing) c = Isa::Zero();
            for (int32_t g = 0; g < groups; ++g, p += kGroup * Bpp)
                for (int r = 0; r < Bpp; ++r) {
                    V fails[5];
                    FailMasks(p, r, fails);
                    V rest = Starts(r);
                    pixels = Isa::Sub8(pixels, rest);
                    for (int k = 0; k < 5; ++k) {
                        rest = Isa::And(rest, fails[k]);
                        failing[k] = Isa::Sub8(failing[k], rest);
                    }
                }
            int64_t before = Isa::ByteTotal(pixels);
            for (int k = 0; k < 5; ++k) {
                const int64_t after = Isa::ByteTotal(failing[k]);
                classes[k] += before - after;
                before = after;
            }
            classes[5] += before;
            i += groups * kGroup;
        }
        return i;
    }

    // Adds the pixel count of class classIndex (1..6) of the leading whole
    // groups of the row to totals[0] and the sums of their bytes to
    // totals[1..Bpp]; returns the pixels done.
    static int32_t Sum(const uint8_t *p, int32_t count, int32_t classIndex, int64_t *totals) {
        const int32_t skipped = classIndex - 1;
        const V zero = Isa::Zero();
        int32_t i = 0;
        while (i + kGroup <= count) {
            const int32_t groups = ChunkGroups(count - i);
            V pixels = zero;
            // 16-bit sums, by byte position: of each register's low and high
            // eight bytes of each lane for 24-bit pixels; bytes 0 and 2 (low)
            // and 1 and 3 (high) of every pixel for 32-bit ones.
            V low[kSumRegisters], high[kSumRegisters];
            for (auto &s : low) s = zero;
            for (auto &s : high) s = zero;
            for (int32_t g = 0; g < groups; ++g, p += kGroup * Bpp) {
                V before = zero;
                for (int r = 0; r < Bpp; ++r) {
                    V fails[5];
                    FailMasks(p, r, fails);
                    V chosen = Starts(r);
                    for (int k = 0; k < skipped; ++k) chosen = Isa::And(chosen, fails[k]);
                    if (skipped < 5) chosen = Isa::AndNot(fails[skipped], chosen);
                    pixels = Isa::Sub8(pixels, chosen);
                    const V x = Isa::Load(p + kBytes * r);
                    if constexpr (Bpp == 3) {
                        // The chosen pixels' first bytes, spread over their
                        // three bytes (those of a pixel begun in the
                        // register before come from it).
                        const V spread = Isa::Or(chosen, Isa::Or(Isa::ShiftInBytes<1>(chosen, before),
                                                                 Isa::ShiftInBytes<2>(chosen, before)));
                        before = chosen;
                        const V bytes = Isa::And(x, spread);
                        low[r] = Isa::Add16(low[r], Isa::UnpackLo8(bytes, zero));
                        high[r] = Isa::Add16(high[r], Isa::UnpackHi8(bytes, zero));
                    } else {
                        const V bytes = Isa::AndNot(Isa::CmpEq32(chosen, zero), x);
                        low[0] = Isa::Add16(low[0], Isa::And(bytes, Isa::Set1x16(0x00FF)));
                        high[0] = Isa::Add16(high[0], Isa::ShiftRight16<8>(bytes));
                    }
                }
            }
            totals[0] += Isa::ByteTotal(pixels);
            for (int c = 0; c < Bpp; ++c) {
                V channel = zero;
                for (int r = 0; r < kSumRegisters; ++r) {
                    channel = Isa::Add32(channel, Isa::MulAdd16(low[r], Select(c, r, 0)));
                    channel = Isa::Add32(channel, Isa::MulAdd16(high[r], Select(c, r, 1)));
                }
                alignas(32) int32_t lanes[kBytes / 4];
                Isa::StoreAligned(lanes, channel);
                for (const int32_t v : lanes) totals[1 + c] += v;
            }
            i += groups * kGroup;
        }
        return i;
    }

private:
    static constexpr int32_t kChunkGroups = Bpp == 3 ? 63 : 32;
    static constexpr int kSumRegisters = Bpp == 3 ? 3 : 1;

    static int32_t ChunkGroups(int32_t pixels) {
        return pixels / kGroup < kChunkGroups ? pixels / kGroup : kChunkGroups;
    }

    // The registers' patterns, made when the unit is compiled: nothing is
    // formed per area or per row, and nothing runs when the library loads.
    struct TPatterns {
        // 0xFF at the first byte of each pixel, register by register of a
        // group.
        alignas(32) uint8_t Starts[Bpp][kBytes];
        // 1 in the 16-bit lanes of the low (h = 0) and high (h = 1) sums of
        // register r that hold byte c of the pixels.
        alignas(32) int16_t Select[Bpp][kSumRegisters][2][kBytes / 2];
    };

    static constexpr TPatterns kPatterns = [] {
        TPatterns t{};
        for (int r = 0; r < Bpp; ++r)
            for (int j = 0; j < kBytes; ++j) t.Starts[r][j] = (kBytes * r + j) % Bpp == 0 ? 0xFF : 0;
        for (int c = 0; c < Bpp; ++c)
            for (int r = 0; r < kSumRegisters; ++r)
                for (int h = 0; h < 2; ++h)
                    for (int j = 0; j < kBytes / 2; ++j) {
                        // The unpacks widen the low and high eight bytes of
                        // each 16-byte lane.
                        const int offset = kBytes * r + (j / 8) * 16 + 8 * h + j % 8;
                        t.Select[c][r][h][j] = (Bpp == 3 ? offset % 3 : (j % 2) * 2 + h) == c ? 1 : 0;
                    }
        return t;
    }();

    [[gnu::always_inline]] static V Starts(int r) { return Isa::LoadAligned(kPatterns.Starts[r]); }
    [[gnu::always_inline]] static V Select(int c, int r, int h) {
        return Isa::LoadAligned(kPatterns.Select[c][r][h]);
    }

    // For the byte positions of register r of the group at p, 0xFF where the
    // bytes of the pixel starting there (for 32-bit pixels: of the pixel in
    // whose first byte it lies) break the ordering of class k + 1. A 24-bit
    // pixel begun in one register ends in the next; the last pixel of the
    // group's last register ends with it, so there zeros come in after the
    // register and nothing past the group is read.
    [[gnu::always_inline]] static void FailMasks(const uint8_t *p, int r, V (&fails)[5]) {
        const V flip = Isa::Set1(0x80);
        const V x = Isa::Load(p + kBytes * r);
        const V b0 = Isa::Xor(x, flip);
        V b1, b2;
        if constexpr (Bpp == 3) {
            Isa::NextBytes(p + kBytes * r, x, r == Bpp - 1, b1, b2);
            b1 = Isa::Xor(b1, flip);
            b2 = Isa::Xor(b2, flip);
        } else {
            b1 = Isa::Xor(Isa::ShiftRight32<8>(x), flip);
            b2 = Isa::Xor(Isa::ShiftRight32<16>(x), flip);
        }
        // gtXY: byte X above byte Y.
        const V gt01 = Isa::CmpGt8(b0, b1), gt10 = Isa::CmpGt8(b1, b0);
        const V gt12 = Isa::CmpGt8(b1, b2), gt21 = Isa::CmpGt8(b2, b1);
        const V gt02 = Isa::CmpGt8(b0, b2), gt20 = Isa::CmpGt8(b2, b0);
        fails[0] = Isa::Or(gt10, gt21);  // b0 >= b1 >= b2
        fails[1] = Isa::Or(gt20, gt12);  // b0 >= b2 >= b1
        fails[2] = Isa::Or(gt01, gt20);  // b1 >= b0 >= b2
        fails[3] = Isa::Or(gt21, gt02);  // b1 >= b2 >= b0
        fails[4] = Isa::Or(gt02, gt10);  // b2 >= b0 >= b1
    }
};
