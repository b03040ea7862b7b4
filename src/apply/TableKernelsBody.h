// The body of the vector kernels, written once over an instruction-set
// description `Isa` defined by the including unit (inside its own unnamed
// namespace):
//   V, kLanes (16-byte lanes per register), Load/Store of whole registers,
//   LoadLanes/StoreLanes (lane l at p + 48 * l), Pattern (a 16-byte pattern
//   in every lane), PerLane (16 * kLanes bytes, a pattern of its own in
//   every lane), Table (a 32-byte sub-table row), Set1, Set1x16, Set1x32,
//   Set1x64, And, AndNot (b
//   without a), Or, Xor, Shuffle (in-lane byte shuffle), Blend (b where the
//   selector's top bit is set), Add8, Add16, MaxU8, CmpEq8, CmpGt16, AnySet,
//   unpacks, MulLo16, MulHiU16, ShiftRight16<n>, ShiftRight16By (a count
//   known at run time), AvgU16, PackU16; kWholeTables, and where it is true
//   LookupWhole (a byte looked up in a whole 256-entry table).
//
// Without whole-table lookups a byte is looked up without gathers: 16
// shuffles on its low nibble, one per sub-table, bit 4 choosing between the
// two shuffles of a pair (an index with its top bit set gives zero), and bits
// 5 to 7 choosing through a tree of blends. Pixels are first regrouped so
// that each register holds one byte position, then put back.

using V = Isa::V;

// Sub-tables 2j and 2j + 1, told apart by bit 4.
[[gnu::always_inline]] inline V Pair(const TSubTables &t, int j, V even, V odd) {
    return Isa::Or(Isa::Shuffle(Isa::Table(t.Sub[2 * j]), even),
                   Isa::Shuffle(Isa::Table(t.Sub[2 * j + 1]), odd));
}

// Sub-tables 8h .. 8h + 7, told apart by bits 4 to 6; formed pairwise, so
// that few partial results are live at once.
[[gnu::always_inline]] inline V Octet(const TSubTables &t, int h, V even, V odd, V bit5, V bit6) {
    const V a = Isa::Blend(Pair(t, 4 * h, even, odd), Pair(t, 4 * h + 1, even, odd), bit5);
    const V b = Isa::Blend(Pair(t, 4 * h + 2, even, odd), Pair(t, 4 * h + 3, even, odd), bit5);
    return Isa::Blend(a, b, bit6);
}

// A template only so that the form the Isa lacks is never compiled.
template <typename I = Isa>
[[gnu::always_inline]] inline V Lookup(V x, const TSubTables &t) {
    if constexpr (I::kWholeTables) {
        return I::LookupWhole(x, t.Whole);
    } else {
        // The shuffle reads the low nibble and the top bit: adding 0x70 to
        // the low five bits carries bit 4 into the top bit and leaves the
        // nibble.
        const V even = I::Add8(I::And(x, I::Set1(0x1F)), I::Set1(0x70));
        const V odd = I::Xor(even, I::Set1(0x80));
        // Byte-wise doublings bring bits 6 and 5 to the top (no carries
        // between bytes), on any vector unit rather than the shift units.
        const V bit6 = I::Add8(x, x);
        const V bit5 = I::Add8(bit6, bit6);
        const V low = Octet(t, 0, even, odd, bit5, bit6);
        return I::Blend(low, Octet(t, 1, even, odd, bit5, bit6), x);
    }
}

// The gain products on count registers of one byte position each, m being
// the brightest byte of every pixel. In 16-bit lanes:
// x = v * A + (v * B) >> 16 = floor(v * M / 2^16), then rounded at the
// tables' shift. Short products have no high byte of A.
[[gnu::always_inline]] inline V Halves(V low, V high, bool second) {
    return second ? Isa::UnpackHi8(low, high) : Isa::UnpackLo8(low, high);
}

// Split products: n * v + floor(v * P * M / 2^16) / 2 rounded half up,
// with M looked up by m and P and n by m's class, m / 16. The bytes stay
// where they are: the even ones are worked in the low halves of 16-bit
// lanes, the odd ones in place in the high halves, so that no lane is
// unpacked or packed (those would compete with the lookups' shuffles). Every
// product is exact and below 256, and P below 256: as checked when the
// tables were made.
template <int Count>
[[gnu::always_inline]] inline void ApplySplitGain(V (&c)[Count], V m, const TVectorTables &t) {
    const V zero = Isa::Set1(0);
    const V evens = Isa::Set1x16(0x00FF), odds = Isa::Set1x16(0xFF00), byte = Isa::Set1x16(0x0100);
    const V low = Lookup(m, t.GainB[0]);
    const V high = Lookup(m, t.GainB[1]);
    // m / 16 per byte; the product takes the shift off the shuffle units.
    const V group = Isa::And(Isa::MulHiU16(m, Isa::Set1x16(0x1000)), Isa::Set1(0x0F));
    const V scale = Isa::Shuffle(Isa::Table(t.GainClass[0]), group);
    const V offset = Isa::Shuffle(Isa::Table(t.GainClass[1]), group);
    // Even pixels: M, P and n in whole lanes. Odd pixels: M in whole
    // lanes, P * 2^8 and n * 2^8 where they lie.
    const V evenM = Isa::Or(Isa::And(low, evens), Isa::MulLo16(high, byte));
    const V oddM = Isa::Or(Isa::MulHiU16(low, byte), Isa::And(high, odds));
    const V evenScale = Isa::And(scale, evens), oddScale = Isa::And(scale, odds);
    const V evenOffset = Isa::And(offset, evens), oddOffset = Isa::And(offset, odds);
    for (int k = 0; k < Count; ++k) {
        const V even = Isa::And(c[k], evens);
        const V evenX = Isa::MulHiU16(Isa::MulLo16(even, evenScale), evenM);
        const V evenOut = Isa::Add16(Isa::AvgU16(evenX, zero), Isa::MulLo16(even, evenOffset));
        const V odd = Isa::And(c[k], odds);  // v * 2^8
        const V oddX = Isa::MulHiU16(Isa::MulHiU16(odd, oddScale), oddM);
        const V oddOut = Isa::Add16(Isa::AvgU16(oddX, zero), Isa::MulHiU16(odd, oddOffset));
        c[k] = Isa::Or(evenOut, Isa::MulLo16(oddOut, byte));
    }
}

template <bool Short, int Count>
[[gnu::always_inline]] inline void ApplyGain(V (&c)[Count], V m, const TVectorTables &t) {
    const V zero = Isa::Set1(0);
    const V a0 = Lookup(m, t.GainA[0]);
    const V a1 = Short ? zero : Lookup(m, t.GainA[1]);
    const V b0 = Lookup(m, t.GainB[0]);
    const V b1 = Lookup(m, t.GainB[1]);
    V out[2][Count];
    for (int half = 0; half < 2; ++half) {
        const V a = Halves(a0, a1, half != 0);
        const V b = Halves(b0, b1, half != 0);
        for (int k = 0; k < Count; ++k) {
            const V v = Halves(c[k], zero, half != 0);
            const V x = Isa::Add16(Isa::MulLo16(v, a), Isa::MulHiU16(v, b));
            V shifted;
            if constexpr (Short)
                shifted = Isa::ShiftRight16By(x, t.GainShift);
            else
                shifted = Isa::ShiftRight16<7>(x);
            out[half][k] = Isa::AvgU16(shifted, zero);
        }
    }
    for (int k = 0; k < Count; ++k) c[k] = Isa::PackU16(out[0][k], out[1][k]);
}

struct TBytePatterns {
    // 32-bit pixels: the 4 x 4 byte transpose of a lane (its own inverse).
    uint8_t Transpose[16];
    // 24-bit pixels, 16 to a lane of 48 bytes in three registers: byte j of
    // register r is byte 16r + j of the lane, of channel (r + j) mod 3.
    // Select[c][r] marks the bytes of channel c in register r; blending the
    // three by it leaves every pixel's channel-c byte at (3q + c) mod 16,
    // which Order[c] brings to q and Unorder[c] takes back.
    uint8_t Select[3][3][16];
    uint8_t Order[3][16];
    uint8_t Unorder[3][16];
};

constexpr TBytePatterns MakePatterns() {
    TBytePatterns p{};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) p.Transpose[4 * k + i] = static_cast<uint8_t>(4 * i + k);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 16; ++j) p.Select[c][r][j] = (r + j) % 3 == c ? 0xFF : 0x00;
        for (int q = 0; q < 16; ++q) {
            const int at = (3 * q + c) % 16;
            p.Order[c][q] = static_cast<uint8_t>(at);
            p.Unorder[c][at] = static_cast<uint8_t>(q);
        }
    }
    return p;
}

constexpr TBytePatterns kPatterns = MakePatterns();

// How a block's registers are read and written, by offset from the block's
// start: whole, the stores past the caches where Stream is set (the block
// then aligned to the register's width); or only the first Bytes bytes of the
// block, which the Isa's byte masks keep every load and store within (where
// Isa::kPartBlocks is true; a template so that no other Isa compiles it).
template <bool Stream>
struct TWhole {
    [[gnu::always_inline]] V Load(const uint8_t *b, int32_t at) const { return Isa::Load(b + at); }
    [[gnu::always_inline]] V LoadLanes(const uint8_t *b, int32_t at) const { return Isa::LoadLanes(b + at); }
    [[gnu::always_inline]] void Store(uint8_t *b, int32_t at, V v) const {
        if constexpr (Stream)
            Isa::Stream(b + at, v);
        else
            Isa::Store(b + at, v);
    }
    [[gnu::always_inline]] void StoreLanes(uint8_t *b, int32_t at, V v) const {
        if constexpr (Stream)
            Isa::StreamLanes(b + at, v);
        else
            Isa::StoreLanes(b + at, v);
    }
};

template <typename I = Isa>
struct TPart {
    int32_t Bytes;
    [[gnu::always_inline]] V Load(const uint8_t *b, int32_t at) const {
        return I::LoadPart(b + at, Bytes - at);
    }
    [[gnu::always_inline]] V LoadLanes(const uint8_t *b, int32_t at) const {
        return I::LoadLanesPart(b + at, Bytes - at);
    }
    [[gnu::always_inline]] void Store(uint8_t *b, int32_t at, V v) const {
        I::StorePart(b + at, v, Bytes - at);
    }
    [[gnu::always_inline]] void StoreLanes(uint8_t *b, int32_t at, V v) const {
        I::StoreLanesPart(b + at, v, Bytes - at);
    }
};

// 32-bit pixels: four registers of 4 pixels per lane. The byte transpose
// and a 4 x 4 transpose of 32-bit words leave byte position k in c[k]; both
// steps are their own inverse. In c[k], lane l's byte 4q + i belongs to the
// block's pixel 4 * kLanes * q + 4l + i.
[[gnu::always_inline]] inline void Words(V (&v)[4]) {
    const V t0 = Isa::UnpackLo32(v[0], v[1]);
    const V t1 = Isa::UnpackHi32(v[0], v[1]);
    const V t2 = Isa::UnpackLo32(v[2], v[3]);
    const V t3 = Isa::UnpackHi32(v[2], v[3]);
    v[0] = Isa::UnpackLo64(t0, t2);
    v[1] = Isa::UnpackHi64(t0, t2);
    v[2] = Isa::UnpackLo64(t1, t3);
    v[3] = Isa::UnpackHi64(t1, t3);
}

template <typename A>
[[gnu::always_inline]] inline void Gather4(const uint8_t *s, V (&c)[4], const A &io) {
    const V transpose = Isa::Pattern(kPatterns.Transpose);
    for (int k = 0; k < 4; ++k) c[k] = Isa::Shuffle(io.Load(s, k * 16 * Isa::kLanes), transpose);
    Words(c);
}

template <typename A>
[[gnu::always_inline]] inline void Scatter4(V (&c)[4], uint8_t *d, const A &io) {
    const V transpose = Isa::Pattern(kPatterns.Transpose);
    Words(c);
    for (int k = 0; k < 4; ++k) io.Store(d, k * 16 * Isa::kLanes, Isa::Shuffle(c[k], transpose));
}

// 24-bit pixels: 16 pixels (48 bytes) per lane in three registers; in c[k],
// lane l's byte j belongs to the block's pixel 16l + j.
// The bytes of channel c from the three registers of a lane.
[[gnu::always_inline]] inline V ChannelOf(const V (&in)[3], int c) {
    return Isa::Blend(Isa::Blend(in[0], in[1], Isa::Pattern(kPatterns.Select[c][1])), in[2],
                      Isa::Pattern(kPatterns.Select[c][2]));
}

// Register r of a lane from the channels, each byte where ChannelOf took it.
[[gnu::always_inline]] inline V RegisterOf(const V (&channel)[3], int r) {
    return Isa::Blend(Isa::Blend(channel[0], channel[1], Isa::Pattern(kPatterns.Select[1][r])), channel[2],
                      Isa::Pattern(kPatterns.Select[2][r]));
}

template <typename A>
[[gnu::always_inline]] inline void Gather3(const uint8_t *s, V (&c)[3], const A &io) {
    V in[3];
    for (int r = 0; r < 3; ++r) in[r] = io.LoadLanes(s, 16 * r);
    for (int k = 0; k < 3; ++k) c[k] = Isa::Shuffle(ChannelOf(in, k), Isa::Pattern(kPatterns.Order[k]));
}

template <typename A>
[[gnu::always_inline]] inline void Scatter3(const V (&c)[3], uint8_t *d, const A &io) {
    V placed[3];
    for (int k = 0; k < 3; ++k) placed[k] = Isa::Shuffle(c[k], Isa::Pattern(kPatterns.Unorder[k]));
    for (int r = 0; r < 3; ++r) io.StoreLanes(d, 16 * r, RegisterOf(placed, r));
}

// 24-bit pixels for the tables alone: a byte needs its channel, not its
// pixel. In three registers of consecutive bytes, byte j of register r
// belongs to channel (16 * kLanes * r + j) mod 3, and as 16 * kLanes is not
// a multiple of 3, every position holds each channel in exactly one of the
// three. Two blends per channel gather its bytes in place, and two per
// register put the results back: no byte moves.
struct TChannelSelect {
    uint8_t Of[3][3][16 * Isa::kLanes];  // [channel][register]: 0xFF where the byte is the channel's
};

constexpr TChannelSelect MakeChannelSelect() {
    TChannelSelect p{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 16 * Isa::kLanes; ++j)
                p.Of[c][r][j] = (16 * Isa::kLanes * r + j) % 3 == c ? 0xFF : 0x00;
    return p;
}

constexpr TChannelSelect kChannelSelect = MakeChannelSelect();

template <typename A>
[[gnu::always_inline]] inline void MapChannelsInPlace3(const uint8_t *s, uint8_t *d, const TVectorTables &t,
                                                       const A &io) {
    constexpr int kBytes = 16 * Isa::kLanes;
    const V in[3] = {io.Load(s, 0), io.Load(s, kBytes), io.Load(s, 2 * kBytes)};
    V out[3];
    for (int c = 0; c < 3; ++c) {
        const V bytes = Isa::Blend(Isa::Blend(in[0], in[1], Isa::PerLane(kChannelSelect.Of[c][1])), in[2],
                                   Isa::PerLane(kChannelSelect.Of[c][2]));
        out[c] = Lookup(bytes, t.Channel[c]);
    }
    for (int r = 0; r < 3; ++r)
        io.Store(d, r * kBytes,
                 Isa::Blend(Isa::Blend(out[0], out[1], Isa::PerLane(kChannelSelect.Of[1][r])), out[2],
                            Isa::PerLane(kChannelSelect.Of[2][r])));
}

template <int Bpp, typename A = TWhole<false>>
[[gnu::always_inline]] inline void Gather(const uint8_t *s, V (&c)[Bpp], const A &io = A{}) {
    if constexpr (Bpp == 4)
        Gather4(s, c, io);
    else
        Gather3(s, c, io);
}

template <int Bpp, typename A = TWhole<false>>
[[gnu::always_inline]] inline void Scatter(V (&c)[Bpp], uint8_t *d, const A &io = A{}) {
    if constexpr (Bpp == 4)
        Scatter4(c, d, io);
    else
        Scatter3(c, d, io);
}

template <int Bpp>
[[gnu::always_inline]] inline V Brightest(const V (&c)[Bpp]) {
    V m = Isa::MaxU8(Isa::MaxU8(c[0], c[1]), c[2]);
    if constexpr (Bpp == 4) m = Isa::MaxU8(m, c[3]);
    return m;
}

enum class Gain { Off, Long, Short, Split };

template <int Bpp, Gain G, typename A>
[[gnu::always_inline]] inline void MapBlock(const uint8_t *s, uint8_t *d, const TVectorTables &t,
                                            const A &io) {
    if constexpr (Bpp == 3 && G == Gain::Off) {
        MapChannelsInPlace3(s, d, t, io);
    } else {
        V c[Bpp];
        Gather<Bpp>(s, c, io);
        for (int k = 0; k < Bpp; ++k) c[k] = Lookup(c[k], t.Channel[k]);
        if constexpr (G == Gain::Split)
            ApplySplitGain(c, Brightest<Bpp>(c), t);
        else if constexpr (G != Gain::Off)
            ApplyGain<G == Gain::Short>(c, Brightest<Bpp>(c), t);
        Scatter<Bpp>(c, d, io);
    }
}

// Asks for the lines of the block of bytes at p (a prefetch past the
// picture's end does not fault).
template <int32_t Bytes>
[[gnu::always_inline]] inline void FetchBlock(const uint8_t *p) {
    for (int32_t i = 0; i < Bytes; i += 64) __builtin_prefetch(p + i);
}

// The same for lines about to be written (stores that do not go past the
// caches read their lines first).
template <int32_t Bytes>
[[gnu::always_inline]] inline void FetchBlockToWrite(const uint8_t *p) {
    for (int32_t i = 0; i < Bytes; i += 64) __builtin_prefetch(p + i, 1);
}

template <int Bpp, Gain G>
int32_t MapRun(const uint8_t *s, uint8_t *d, int32_t count, const TVectorTables &t, bool stream,
               std::ptrdiff_t ahead) {
    // 16 pixels per lane for either byte count.
    constexpr int32_t kBlock = 16 * Isa::kLanes;
    int32_t x = 0;
    const auto wholeBlocks = [&](const auto &io) {
        for (; x + kBlock <= count; x += kBlock, s += kBlock * Bpp, d += kBlock * Bpp) {
            FetchBlock<kBlock * Bpp>(s + ahead);
            MapBlock<Bpp, G>(s, d, t, io);
        }
    };
    if (stream && reinterpret_cast<std::uintptr_t>(d) % sizeof(V) == 0) {
        wholeBlocks(TWhole<true>{});
        // The streamed stores are ordered before whatever follows the run.
        Isa::Fence();
    } else if (s != d) {
        for (; x + kBlock <= count; x += kBlock, s += kBlock * Bpp, d += kBlock * Bpp) {
            FetchBlock<kBlock * Bpp>(s + ahead);
            FetchBlockToWrite<kBlock * Bpp>(d + ahead);
            MapBlock<Bpp, G>(s, d, t, TWhole<false>{});
        }
    } else {
        wholeBlocks(TWhole<false>{});
    }
    if constexpr (Isa::kPartBlocks) {
        if (x < count) {
            MapBlock<Bpp, G>(s, d, t, TPart<>{(count - x) * Bpp});
            x = count;
        }
    }
    return x;
}

// ---- Transformations ------------------------------------------------------
//
// Kinds as numbered in the interface: 0 tint (the tables hold the tint of
// every brightest byte), 1 fill, 2 fill outside, 3 gray at the brightest byte.

// Where the mask bits of a block's pixels land in the gathered registers:
// Spread picks the mask byte of every register byte, Bit its bit.
struct TMaskPatterns {
    uint8_t Spread[2][16 * Isa::kLanes];  // [Bpp - 3]
    uint8_t Bit[2][16 * Isa::kLanes];
};

constexpr TMaskPatterns MakeMaskPatterns() {
    TMaskPatterns p{};
    for (int l = 0; l < Isa::kLanes; ++l)
        for (int j = 0; j < 16; ++j) {
            const int three = 16 * l + j;
            const int four = 4 * Isa::kLanes * (j / 4) + 4 * l + j % 4;
            p.Spread[0][16 * l + j] = static_cast<uint8_t>(three / 8);
            p.Bit[0][16 * l + j] = static_cast<uint8_t>(0x80 >> (three % 8));
            p.Spread[1][16 * l + j] = static_cast<uint8_t>(four / 8);
            p.Bit[1][16 * l + j] = static_cast<uint8_t>(0x80 >> (four % 8));
        }
    return p;
}

constexpr TMaskPatterns kMaskPatterns = MakeMaskPatterns();

// Maps the leading whole blocks of a row of count pixels whose mask bits
// start at mask's first bit; returns how many pixels it mapped. Blocks the
// kind leaves alone are copied, or not touched at all in place.
template <int Bpp, int Kind>
int32_t TransformRun(const uint8_t *s, uint8_t *d, const uint8_t *mask, int32_t count, const TVectorTables &t,
                     std::ptrdiff_t ahead) {
    constexpr int32_t kBlock = 16 * Isa::kLanes;
    constexpr uint64_t kAll = ~uint64_t{0} >> (64 - kBlock);
    constexpr uint64_t kUntouched = Kind == 2 ? kAll : 0u;
    const V spread = Isa::PerLane(kMaskPatterns.Spread[Bpp - 3]);
    const V bit = Isa::PerLane(kMaskPatterns.Bit[Bpp - 3]);
    int32_t x = 0;
    for (; x + kBlock <= count; x += kBlock, s += kBlock * Bpp, d += kBlock * Bpp, mask += kBlock / 8) {
        FetchBlock<kBlock * Bpp>(s + ahead);
        if (s != d) FetchBlockToWrite<kBlock * Bpp>(d + ahead);
        uint64_t bits = 0;
        __builtin_memcpy(&bits, mask, kBlock / 8);
        if (bits == kUntouched) {
            if (s != d)
                for (int r = 0; r < Bpp; ++r)
                    Isa::Store(d + r * 16 * Isa::kLanes, Isa::Load(s + r * 16 * Isa::kLanes));
            continue;
        }
        V inside = Isa::CmpEq8(Isa::And(Isa::Shuffle(Isa::Set1x64(bits), spread), bit), bit);
        if constexpr (Kind == 2) inside = Isa::Xor(inside, Isa::Set1(0xFF));
        V c[Bpp];
        Gather<Bpp>(s, c);
        const V m = Brightest<Bpp>(c);
        for (int k = 0; k < Bpp; ++k) {
            V changed;
            if constexpr (Kind == 0)
                changed = Lookup(m, t.Channel[k]);
            else if constexpr (Kind == 3)
                changed = m;
            else
                changed = Isa::Set1(t.Value[k]);
            c[k] = Isa::Blend(c[k], changed, inside);
        }
        Scatter<Bpp>(c, d);
    }
    return x;
}

// ---- Extreme-pixel screen -------------------------------------------------
//
// Besides the members above, the screen uses Isa's AddPairs8, AddPairs16,
// CmpGt32 and CmpEq32. It works in blocks of 32 pixels, so only on
// registers of at most 32 bytes.

// True when some pixel of the block of 32 pixels at p has a byte sum above
// bright or below dark, leaving out of each bound the pixels the exclusions
// keep off its list. Exact, and the dearer test: the bytes are regrouped.
// For 24-bit pixels; 32-bit ones are tested in place (PixelsBeatBounds4).
template <int Bpp>
[[gnu::always_inline]] inline bool BlockBeatsBounds(const uint8_t *p, V bright, V dark, bool noSaturated,
                                                    bool noZero) {
    constexpr int kGathers = 32 / (16 * Isa::kLanes);
    constexpr int kGatherBytes = 16 * Isa::kLanes * Bpp;
    const V zero = Isa::Set1(0);
    const V full = Isa::Set1(0xFF);
    V flagged = zero;
    for (int g = 0; g < kGathers; ++g) {
        V c[Bpp];
        Gather<Bpp>(p + g * kGatherBytes, c);
        V saturated = zero, nil = zero;
        for (int k = 0; k < Bpp; ++k) {
            if (noSaturated) saturated = Isa::Or(saturated, Isa::CmpEq8(c[k], full));
            if (noZero) nil = Isa::Or(nil, Isa::CmpEq8(c[k], zero));
        }
        for (int half = 0; half < 2; ++half) {
            V sum = Halves(c[0], zero, half != 0);
            for (int k = 1; k < Bpp; ++k) sum = Isa::Add16(sum, Halves(c[k], zero, half != 0));
            const V above = Isa::AndNot(Halves(saturated, saturated, half != 0), Isa::CmpGt16(sum, bright));
            const V below = Isa::AndNot(Halves(nil, nil, half != 0), Isa::CmpGt16(dark, sum));
            flagged = Isa::Or(flagged, Isa::Or(above, below));
        }
    }
    return Isa::AnySet(flagged);
}

// The exact test for 32-bit pixels, in place: each pixel's sum in its own
// 32-bit lane, and its exclusions from byte compares spread over the lane.
// bright and dark hold the bounds in 32-bit lanes.
[[gnu::always_inline]] inline bool PixelsBeatBounds4(const uint8_t *p, V bright, V dark, bool noSaturated,
                                                     bool noZero) {
    constexpr int kRegisters = 32 * 4 / (16 * Isa::kLanes);
    const V zero = Isa::Set1(0);
    const V full = Isa::Set1(0xFF);
    V flagged = zero;
    for (int r = 0; r < kRegisters; ++r) {
        const V x = Isa::Load(p + r * 16 * Isa::kLanes);
        const V sums = Isa::AddPairs16(Isa::AddPairs8(x));
        V above = Isa::CmpGt32(sums, bright);
        V below = Isa::CmpGt32(dark, sums);
        // A lane is zero where the pixel holds no such byte.
        if (noSaturated) above = Isa::And(above, Isa::CmpEq32(Isa::CmpEq8(x, full), zero));
        if (noZero) below = Isa::And(below, Isa::CmpEq32(Isa::CmpEq8(x, zero), zero));
        flagged = Isa::Or(flagged, Isa::Or(above, below));
    }
    return Isa::AnySet(flagged);
}

// A cheap first look at a block, in place, without regrouping: true for
// every block the exact test flags, and for a few more.
//   24-bit pixels: every pixel holds one byte pair that starts at an even
//   offset in the block, and a pixel's sum exceeds its pair's by at most
//   its third byte. The pairs are summed with 255 bytes taken as 0 (and the
//   others one up) for the bright bound when such pixels are left out, and
//   with 0 bytes taken as 255 (the others one down) for the dark bound.
//   32-bit pixels: the exact sums, without the exclusions.
struct TQuickBounds {
    V Bright, Dark;
    V BrightShift, DarkShift;
};

template <int Bpp>
TQuickBounds QuickBounds(int32_t brightLast, int32_t darkLast, bool noSaturated, bool noZero) {
    if constexpr (Bpp == 3) {
        const int32_t mostThird = noSaturated ? 254 : 255;
        const int32_t leastThird = noZero ? 1 : 0;
        return {Isa::Set1x16(brightLast - mostThird + (noSaturated ? 2 : 0)),
                Isa::Set1x16(darkLast - leastThird - (noZero ? 2 : 0)), Isa::Set1(noSaturated ? 1 : 0),
                Isa::Set1(noZero ? 0xFF : 0)};
    } else {
        (void)noSaturated;
        (void)noZero;
        return {Isa::Set1x32(static_cast<uint32_t>(brightLast)),
                Isa::Set1x32(static_cast<uint32_t>(darkLast)), Isa::Set1(0), Isa::Set1(0)};
    }
}

template <int Bpp>
[[gnu::always_inline]] inline bool BlockMayBeatBounds(const uint8_t *p, const TQuickBounds &q) {
    constexpr int kRegisters = 32 * Bpp / (16 * Isa::kLanes);
    V flagged = Isa::Set1(0);
    for (int r = 0; r < kRegisters; ++r) {
        const V x = Isa::Load(p + r * 16 * Isa::kLanes);
        if constexpr (Bpp == 3) {
            const V bright = Isa::AddPairs8(Isa::Add8(x, q.BrightShift));
            const V dark = Isa::AddPairs8(Isa::Add8(x, q.DarkShift));
            flagged = Isa::Or(flagged, Isa::Or(Isa::CmpGt16(bright, q.Bright), Isa::CmpGt16(q.Dark, dark)));
        } else {
            const V sums = Isa::AddPairs16(Isa::AddPairs8(x));
            flagged = Isa::Or(flagged, Isa::Or(Isa::CmpGt32(sums, q.Bright), Isa::CmpGt32(q.Dark, sums)));
        }
    }
    return Isa::AnySet(flagged);
}

// How many of the given blocks of 32 pixels from p come before the first
// one holding a pixel whose byte sum lies above brightLast or below darkLast
// (all of them when none does). The sums are exact; a pixel holding a 255
// byte counts for no bright bound when `exclusions` has bit 0, one holding a
// 0 byte for no dark bound when it has bit 1. A block the first look flags
// is tested exactly; where the first look keeps flagging blocks the exact
// test passes (32-bit pixels that all hold a 255 byte, say), the rest of the
// run gets the exact test alone.
// The screen does little work per byte, and the processor does not run far
// enough ahead on its own to keep many reads in flight: each block asks for
// its lines in the next row (ahead bytes on).
template <int Bpp>
int32_t ScreenBlocks(const uint8_t *p, int32_t blocks, int32_t brightLast, int32_t darkLast,
                     int32_t exclusions, std::ptrdiff_t ahead) {
    const bool noSaturated = (exclusions & 1) != 0;
    const bool noZero = (exclusions & 2) != 0;
    // Without exclusions the 32-bit first look is exact.
    const bool quickIsExact = Bpp == 4 && !noSaturated && !noZero;
    const TQuickBounds quick = QuickBounds<Bpp>(brightLast, darkLast, noSaturated, noZero);
    const V bright = Isa::Set1x16(brightLast);
    const V dark = Isa::Set1x16(darkLast);
    const auto exact = [&](const uint8_t *block) {
        if constexpr (Bpp == 4)
            return PixelsBeatBounds4(block, quick.Bright, quick.Dark, noSaturated, noZero);
        else
            return BlockBeatsBounds<Bpp>(block, bright, dark, noSaturated, noZero);
    };
    int32_t b = 0;
    int32_t misses = 0;
    for (; b < blocks; ++b, p += 32 * Bpp) {
        FetchBlock<32 * Bpp>(p + ahead);
        if (!BlockMayBeatBounds<Bpp>(p, quick)) continue;
        if (quickIsExact || exact(p)) return b;
        if (++misses * 4 > b + 4) {
            ++b;
            p += 32 * Bpp;
            break;
        }
    }
    for (; b < blocks; ++b, p += 32 * Bpp) {
        FetchBlock<32 * Bpp>(p + ahead);
        if (exact(p)) return b;
    }
    return blocks;
}

// ---- The screen on registers of 64 bytes ----------------------------------
//
// 24-bit pixels, two blocks (64 pixels: three registers) at a time. The
// first look is the one above, its pair sums reduced over the registers by
// 16-bit maxima and minima before one compare each (Isa's Max16, Min16 and
// AnyGreater16, which compares into a mask register); the exact test tells
// which of the two blocks holds the first candidate. 32-bit pixels keep the screen
// of 32-byte registers: where every pixel holds a 255 byte its exact test
// in place measured faster than two of these.

template <typename I = Isa>
[[gnu::always_inline]] inline bool PairMayBeatBounds3(const uint8_t *p, const TQuickBounds &q) {
    V high, low;
    for (int r = 0; r < 3; ++r) {
        const V x = I::Load(p + r * 64);
        const V bright = I::AddPairs8(I::Add8(x, q.BrightShift));
        const V dark = I::AddPairs8(I::Add8(x, q.DarkShift));
        high = r == 0 ? bright : I::Max16(high, bright);
        low = r == 0 ? dark : I::Min16(low, dark);
    }
    return I::AnyGreater16(high, q.Bright) || I::AnyGreater16(q.Dark, low);
}

// 0 when neither block of the pair holds a candidate, 1 when the first
// does, 2 when only the second does. Each channel's 64 bytes gathered in
// pixel order by byte permutes (Isa's Channel3), the sums in 16-bit lanes
// (Isa's Widen16: the low or high 32 bytes), and every test in mask
// registers, bit j for pixel j (Isa's GreaterMasks16, LessMasks16 and
// EqualMask8).
template <typename I = Isa>
[[gnu::always_inline]] inline int32_t PairBeatsBounds3(const uint8_t *p, V bright, V dark, bool noSaturated,
                                                       bool noZero) {
    const V x[3] = {I::Load(p), I::Load(p + 64), I::Load(p + 128)};
    const V c[3] = {I::Channel3(x, 0), I::Channel3(x, 1), I::Channel3(x, 2)};
    uint64_t saturated = 0, nil = 0;
    for (int k = 0; k < 3; ++k) {
        if (noSaturated) saturated |= I::EqualMask8(c[k], I::Set1(0xFF));
        if (noZero) nil |= I::EqualMask8(c[k], I::Set1(0));
    }
    V sums[2];
    for (int half = 0; half < 2; ++half)
        sums[half] =
            I::Add16(I::Add16(I::Widen16(c[0], half), I::Widen16(c[1], half)), I::Widen16(c[2], half));
    const uint64_t above = I::GreaterMasks16(sums[0], sums[1], bright);
    const uint64_t below = I::LessMasks16(sums[0], sums[1], dark);
    const uint64_t flagged = (above & ~saturated) | (below & ~nil);
    return (flagged & 0xFFFFFFFFu) != 0 ? 1 : flagged != 0 ? 2 : 0;
}

// As ScreenBlocks<3>; a last single block goes to the screen of 32-byte
// registers (Isa::NarrowScreen3).
template <typename I = Isa>
int32_t ScreenPairs3(const uint8_t *p, int32_t blocks, int32_t brightLast, int32_t darkLast,
                     int32_t exclusions, std::ptrdiff_t ahead) {
    const bool noSaturated = (exclusions & 1) != 0;
    const bool noZero = (exclusions & 2) != 0;
    const TQuickBounds quick = QuickBounds<3>(brightLast, darkLast, noSaturated, noZero);
    const V bright = I::Set1x16(brightLast);
    const V dark = I::Set1x16(darkLast);
    int32_t b = 0;
    int32_t misses = 0;
    for (; b + 2 <= blocks; b += 2, p += 64 * 3) {
        FetchBlock<64 * 3>(p + ahead);
        if (!PairMayBeatBounds3(p, quick)) continue;
        const int32_t hit = PairBeatsBounds3(p, bright, dark, noSaturated, noZero);
        if (hit != 0) return b + hit - 1;
        if (++misses * 4 > b / 2 + 4) {
            b += 2;
            p += 64 * 3;
            break;
        }
    }
    for (; b + 2 <= blocks; b += 2, p += 64 * 3) {
        FetchBlock<64 * 3>(p + ahead);
        const int32_t hit = PairBeatsBounds3(p, bright, dark, noSaturated, noZero);
        if (hit != 0) return b + hit - 1;
    }
    if (b < blocks) b += I::NarrowScreen3(p, blocks - b, brightLast, darkLast, exclusions, ahead);
    return b;
}

// nullptr where another unit's screen serves.
template <int Bpp, typename I = Isa>
constexpr TVectorScreen ScreenFor() {
    if constexpr (I::kLanes <= 2)
        return &ScreenBlocks<Bpp>;
    else if constexpr (Bpp == 3)
        return &ScreenPairs3<>;
    else
        return nullptr;
}

// ---- Copies past the caches -------------------------------------------

void StreamCopy(const uint8_t *s, uint8_t *d, int64_t bytes) {
    constexpr int64_t kBytes = 16 * Isa::kLanes;
    auto head = static_cast<int64_t>((kBytes - reinterpret_cast<std::uintptr_t>(d) % kBytes) % kBytes);
    if (head > bytes) head = bytes;
    __builtin_memcpy(d, s, static_cast<std::size_t>(head));
    int64_t i = head;
    for (; i + kBytes <= bytes; i += kBytes) Isa::Stream(d + i, Isa::Load(s + i));
    Isa::Fence();
    __builtin_memcpy(d + i, s + i, static_cast<std::size_t>(bytes - i));
}

constexpr TVectorKernels kKernels{
    &MapRun<3, Gain::Off>,
    &MapRun<4, Gain::Off>,
    &MapRun<3, Gain::Long>,
    &MapRun<4, Gain::Long>,
    &MapRun<3, Gain::Short>,
    &MapRun<4, Gain::Short>,
    &MapRun<3, Gain::Split>,
    &MapRun<4, Gain::Split>,
    {{&TransformRun<3, 0>, &TransformRun<3, 1>, &TransformRun<3, 2>, &TransformRun<3, 3>},
     {&TransformRun<4, 0>, &TransformRun<4, 1>, &TransformRun<4, 2>, &TransformRun<4, 3>}},
    {ScreenFor<3>(), ScreenFor<4>()},
    {nullptr, nullptr},
    {nullptr, nullptr},
    &StreamCopy,
};
