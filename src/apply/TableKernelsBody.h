// The body of the vector table kernels, written once over an instruction-set
// description `Isa` defined by the including unit (inside its own unnamed
// namespace):
//   V, kLanes (16-byte lanes per register), Load/Store of whole registers,
//   LoadLanes/StoreLanes (lane l at p + 48 * l), Pattern (a 16-byte pattern
//   in every lane), Table (a 32-byte sub-table row), Set1, And, Or, Xor,
//   Shuffle (in-lane byte shuffle), ShiftLeft16<n>, Blend (b where the
//   selector's top bit is set), MaxU8, unpacks, MulLo16, MulHiU16, Add16,
//   ShiftRight16<n>, AvgU16, PackU16.
//
// A byte is looked up without gathers: 16 shuffles on its low nibble, one per
// sub-table, bit 4 choosing between the two shuffles of a pair (an index
// with its top bit set gives zero), and bits 5 to 7 choosing through a tree
// of blends. Pixels are first regrouped so that each register holds one byte
// position, then put back.

using V = Isa::V;

[[gnu::always_inline]] inline V Lookup(V x, const TSubTables &t) {
    const V lowNibble = Isa::And(x, Isa::Set1(0x0F));
    const V bit4 = Isa::And(Isa::ShiftLeft16<3>(x), Isa::Set1(0x80));
    const V even = Isa::Or(lowNibble, bit4);
    const V odd = Isa::Xor(even, Isa::Set1(0x80));
    V pair[8];
    for (int j = 0; j < 8; ++j)
        pair[j] = Isa::Or(Isa::Shuffle(Isa::Table(t.Sub[2 * j]), even),
                          Isa::Shuffle(Isa::Table(t.Sub[2 * j + 1]), odd));
    const V bit5 = Isa::ShiftLeft16<2>(x);
    const V bit6 = Isa::ShiftLeft16<1>(x);
    const V q0 = Isa::Blend(pair[0], pair[1], bit5);
    const V q1 = Isa::Blend(pair[2], pair[3], bit5);
    const V q2 = Isa::Blend(pair[4], pair[5], bit5);
    const V q3 = Isa::Blend(pair[6], pair[7], bit5);
    return Isa::Blend(Isa::Blend(q0, q1, bit6), Isa::Blend(q2, q3, bit6), x);
}

// The gain products on count registers of one byte position each, m being
// the brightest byte of every pixel. In 16-bit lanes:
// x = v * A + (v * B) >> 16 = floor(v * M / 2^16), then (x + 128) >> 8.
[[gnu::always_inline]] inline V Halves(V low, V high, bool second) {
    return second ? Isa::UnpackHi8(low, high) : Isa::UnpackLo8(low, high);
}

template <int Count>
[[gnu::always_inline]] inline void ApplyGain(V (&c)[Count], V m, const TVectorTables &t) {
    const V a0 = Lookup(m, t.GainA[0]);
    const V a1 = Lookup(m, t.GainA[1]);
    const V b0 = Lookup(m, t.GainB[0]);
    const V b1 = Lookup(m, t.GainB[1]);
    const V zero = Isa::Set1(0);
    V out[2][Count];
    for (int half = 0; half < 2; ++half) {
        const V a = Halves(a0, a1, half != 0);
        const V b = Halves(b0, b1, half != 0);
        for (int k = 0; k < Count; ++k) {
            const V v = Halves(c[k], zero, half != 0);
            const V x = Isa::Add16(Isa::MulLo16(v, a), Isa::MulHiU16(v, b));
            out[half][k] = Isa::AvgU16(Isa::ShiftRight16<7>(x), zero);
        }
    }
    for (int k = 0; k < Count; ++k) c[k] = Isa::PackU16(out[0][k], out[1][k]);
}

struct TBytePatterns {
    // 32-bit pixels: the 4 x 4 byte transpose of a lane (its own inverse).
    uint8_t Transpose[16];
    // 24-bit pixels, 16 to a lane in three registers: Gather[c][r] takes
    // byte position c of every pixel from register r, Scatter[r][c] puts
    // them back.
    uint8_t Gather[3][3][16];
    uint8_t Scatter[3][3][16];
};

constexpr TBytePatterns MakePatterns() {
    TBytePatterns p{};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) p.Transpose[4 * k + i] = static_cast<uint8_t>(4 * i + k);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 16; ++j) {
                const int from = 3 * j + c;
                p.Gather[c][r][j] = from / 16 == r ? static_cast<uint8_t>(from % 16) : 0x80;
                const int to = 16 * r + j;
                p.Scatter[r][c][j] = to % 3 == c ? static_cast<uint8_t>(to / 3) : 0x80;
            }
    return p;
}

constexpr TBytePatterns kPatterns = MakePatterns();

// 32-bit pixels: four registers of 4 pixels per lane. The byte transpose
// and a 4 x 4 transpose of 32-bit words leave byte position k in c[k]; both
// steps are their own inverse.
template <bool Gamma>
[[gnu::always_inline]] inline void MapBlock4(const uint8_t *s, uint8_t *d, const TVectorTables &t) {
    constexpr int kStep = 16 * Isa::kLanes;
    const V transpose = Isa::Pattern(kPatterns.Transpose);
    V r[4];
    for (int k = 0; k < 4; ++k) r[k] = Isa::Shuffle(Isa::Load(s + k * kStep), transpose);
    auto words = [](V(&v)[4]) [[gnu::always_inline]] {
        const V t0 = Isa::UnpackLo32(v[0], v[1]);
        const V t1 = Isa::UnpackHi32(v[0], v[1]);
        const V t2 = Isa::UnpackLo32(v[2], v[3]);
        const V t3 = Isa::UnpackHi32(v[2], v[3]);
        v[0] = Isa::UnpackLo64(t0, t2);
        v[1] = Isa::UnpackHi64(t0, t2);
        v[2] = Isa::UnpackLo64(t1, t3);
        v[3] = Isa::UnpackHi64(t1, t3);
    };
    words(r);
    for (int k = 0; k < 4; ++k) r[k] = Lookup(r[k], t.Channel[k]);
    if constexpr (Gamma) ApplyGain(r, Isa::MaxU8(Isa::MaxU8(r[0], r[1]), Isa::MaxU8(r[2], r[3])), t);
    words(r);
    for (int k = 0; k < 4; ++k) Isa::Store(d + k * kStep, Isa::Shuffle(r[k], transpose));
}

// 24-bit pixels: 16 pixels (48 bytes) per lane in three registers.
template <bool Gamma>
[[gnu::always_inline]] inline void MapBlock3(const uint8_t *s, uint8_t *d, const TVectorTables &t) {
    V in[3];
    for (int r = 0; r < 3; ++r) in[r] = Isa::LoadLanes(s + 16 * r);
    V c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = Isa::Or(Isa::Or(Isa::Shuffle(in[0], Isa::Pattern(kPatterns.Gather[k][0])),
                               Isa::Shuffle(in[1], Isa::Pattern(kPatterns.Gather[k][1]))),
                       Isa::Shuffle(in[2], Isa::Pattern(kPatterns.Gather[k][2])));
        c[k] = Lookup(c[k], t.Channel[k]);
    }
    if constexpr (Gamma) ApplyGain(c, Isa::MaxU8(Isa::MaxU8(c[0], c[1]), c[2]), t);
    for (int r = 0; r < 3; ++r)
        Isa::StoreLanes(d + 16 * r,
                        Isa::Or(Isa::Or(Isa::Shuffle(c[0], Isa::Pattern(kPatterns.Scatter[r][0])),
                                        Isa::Shuffle(c[1], Isa::Pattern(kPatterns.Scatter[r][1]))),
                                Isa::Shuffle(c[2], Isa::Pattern(kPatterns.Scatter[r][2]))));
}

template <int Bpp, bool Gamma>
int32_t MapRun(const uint8_t *s, uint8_t *d, int32_t count, const TVectorTables &t) {
    // 16 pixels per lane for either byte count.
    constexpr int32_t kBlock = 16 * Isa::kLanes;
    int32_t x = 0;
    for (; x + kBlock <= count; x += kBlock, s += kBlock * Bpp, d += kBlock * Bpp) {
        if constexpr (Bpp == 4)
            MapBlock4<Gamma>(s, d, t);
        else
            MapBlock3<Gamma>(s, d, t);
    }
    return x;
}

constexpr TVectorKernels kKernels{&MapRun<3, false>, &MapRun<4, false>, &MapRun<3, true>, &MapRun<4, true>};
