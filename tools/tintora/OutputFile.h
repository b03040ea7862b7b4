// Outputs are written to a new file beside their final name and renamed into
// place only when complete, so that an interrupted or failed run leaves no
// partial file and an existing file is replaced only when that was asked for.
// An output named through symbolic links is the file the links lead to: that
// file is replaced, keeping its permission bits, and the links stay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ImageFile.h"

namespace tool {

// True when both names lead to the same existing file.
bool SameFile(const std::string &a, const std::string &b);
// The same text for every name of one file: its device and inode when it
// exists, otherwise its directory's and the name writing it would create.
std::string FileIdentity(const std::string &path);

// Refuses (ToolError, Exit::Output) an output that is one of the inputs
// without inPlace, or that exists without force (or inPlace for the input).
void CheckOutputAllowed(const std::string &output, const std::vector<std::string> &inputs, bool force,
                        bool inPlace);

class PendingOutput {
public:
    // replace: an existing file at finalPath may be replaced; the output takes
    // its permission bits. A new file gets those of a plain create.
    PendingOutput(std::string finalPath, bool replace);
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    // The temporary file, created empty, for writers that open it by name.
    const std::string &TempPath() const { return temp_; }
    void Write(const std::vector<uint8_t> &bytes);
    // Writes what produce puts into the sink it is given, as it comes; false
    // (and an empty file) when produce answers false.
    bool WriteWith(const std::function<bool(ByteSink &)> &produce);
    // Moves the complete file to its final name.
    void Commit();

private:
    std::string final_;
    std::string target_;  // final_ with its symbolic links followed
    std::string temp_;
    bool replace_;
    bool committed_ = false;
};

}  // namespace tool
