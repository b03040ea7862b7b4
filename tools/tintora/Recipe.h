// Recipes: the analysis options of a correction kept in a small text file, so
// that every picture of a batch is measured on its own by the same options.
//
// The format, line by line:
//
//   # any comment
//   tintora-recipe 1
//   points channels
//   clip 0.1,0.05
//   white-area 0,0,40,30
//   no-auto-detect
//
// The first line that is neither blank nor a comment (#) is "tintora-recipe 1".
// Every further one is an option of the command without its leading "--": a
// flag alone, any other option followed by white space and its value, written
// as on the command line. Only the options the recipe was made with may
// appear, each once unless it may be repeated. Reference areas stay
// rectangles in pixels of each picture.
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

// The recipe of the options in `options` that args holds, in their order.
std::string RecipeText(const ParsedArgs &args, const std::vector<OptionSpec> &options);

// The options of a recipe file, as if given on the command line of
// `definition` (whose options are those a recipe may hold). A file that
// cannot be read or is not such a recipe is refused with Exit::Input, naming
// the line.
ParsedArgs ReadRecipe(const std::string &path, const CommandSpec &definition);

}  // namespace tool
