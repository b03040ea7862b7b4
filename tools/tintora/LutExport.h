// A stored colour correction as a lookup table for other programs: a 1D
// .cube (one curve per channel, which is all the correction's tables are
// while it has no gamma step) or a HaldCLUT picture (a 3D table, which also
// holds the gamma step, whose gain depends on a pixel's brightest channel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Image.h"
#include "tintora.h"

namespace tool {

// The colour correction the library holds as its last processing (kind 0);
// false when it holds none.
bool StoredColourCorrection(TCorrectionTables &tables, double &gamma);

// Whether a gamma leaves the gamma step off: the library runs it on the
// exponent rounded to float32, and at 1 it changes no pixel.
bool GammaIsOff(double gamma);

// A 1D .cube of 256 entries, red, green and blue per line in 0..1. Each entry
// is the table's level plus half a step: ffmpeg's lut1d truncates its result
// to 8 bits, and the half step makes that truncation give the table's level.
std::string CubeText(const TCorrectionTables &tables);

// The identity HaldCLUT of a level (2..16): a level^3 x level^3 picture whose
// pixels walk the level^2 steps of red fastest, then green, then blue.
Image HaldIdentity(int32_t level);

// --save-lut FILE.cube (or .png for a HaldCLUT) for 'correct'.
OptionSpec SaveLutOption();
// Checks --save-lut before any work: its extension, that it may be written,
// and that a .cube is not asked for with a gamma step. Empty: not asked for.
std::string PrepareSaveLut(const ParsedArgs &args, const std::string &input, bool force);
// Writes the last colour correction to path as PrepareSaveLut accepted it.
void SaveLut(const std::string &path, bool force, bool quiet);

}  // namespace tool
