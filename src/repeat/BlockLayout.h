// The byte layout of the last-processing blocks and files. Every field is
// little-endian and stored without padding, so neither the padding of a
// record nor the width of a pointer ever reaches a block or a file.
//
// Block handed to the host: the kind (4 bytes), then the object's block.
//   kind 0:     tables (1024), points (26), gamma (8)
//   kind 1:     the same, range count (4), ranges (12 each)
//   kinds 2..5: value (4), range count (4), ranges (12 each)
// File: magic "HVPRESET" with its zero (9), format version (4), kind (4),
// then the object's body:
//   kind 0:     tables, gamma
//   kind 1:     tables, gamma, range count, ranges
//   kinds 2..5: value, range count, ranges
#pragma once

#include <cstdint>

#include "tintora.h"

namespace tintora {

constexpr int32_t kKindPrefixBytes = sizeof(uint32_t);

constexpr int32_t kTablesBytes = sizeof(TCorrectionTables);
constexpr int32_t kPointsBytes = sizeof(TCorrectionPoints);
constexpr int32_t kGammaBytes = sizeof(double);
constexpr int32_t kRangeBytes = sizeof(TColorRange);
constexpr int32_t kCountBytes = sizeof(int32_t);
constexpr int32_t kValueBytes = sizeof(TOperationValue);

constexpr int32_t kColorBlockBytes = kTablesBytes + kPointsBytes + kGammaBytes;
constexpr int32_t kLayerBlockHead = kColorBlockBytes + kCountBytes;
constexpr int32_t kRangesBlockHead = kValueBytes + kCountBytes;
static_assert(kColorBlockBytes == 1058 && kLayerBlockHead == 1062 && kRangesBlockHead == 8);

constexpr char kFileMagic[9] = "HVPRESET";  // the terminating zero is part of it
constexpr int32_t kFileMagicOffset = 0;
constexpr int32_t kFileVersionOffset = kFileMagicOffset + sizeof kFileMagic;
constexpr int32_t kFileKindOffset = kFileVersionOffset + sizeof(int32_t);
constexpr int32_t kFileHeaderBytes = kFileKindOffset + sizeof(uint32_t);
static_assert(kFileVersionOffset == 9 && kFileKindOffset == 13 && kFileHeaderBytes == 17);
constexpr int32_t kFileFormatVersion = 1;

}  // namespace tintora
