// Runs the tintora tool as a child process and makes small image files for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageFile.h"

namespace tool::test {

struct RunResult {
    int Exit = -1;  // exit code, or 128 + signal number
    std::string Out;
    std::string Err;
    long PeakKb = 0;  // the tool's largest resident size, in KiB
};

RunResult RunTool(const std::vector<std::string> &args);
// The same with the tool's standard input read from stdinFd (-1: /dev/null),
// and the tool killed after timeoutSeconds (0: never; Exit is then 128 + 9).
RunResult RunTool(const std::vector<std::string> &args, int stdinFd, int timeoutSeconds);

// A fresh, empty directory for the running test.
std::string TestDir();

// An image of the given size whose pixel (x, y) is fn(x, y) in R, G, B, A.
struct Rgba {
    uint8_t R, G, B, A = 255;
};
Image MakeImage(int32_t width, int32_t height, int32_t channels, Rgba (*fn)(int32_t x, int32_t y));
Rgba PixelAt(const Image &image, int32_t x, int32_t y);

void WriteImage(const std::string &path, const Image &image, FileFormat format);
Image ReadImage(const std::string &path);
// The largest difference between two images' bytes (-1 when the geometry differs).
int MaxDifference(const Image &a, const Image &b);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadBytes(const std::string &path);
bool Exists(const std::string &path);
// A child process that writes bytes once, to fd or (fd -1) into the FIFO it
// opens, and ends; Reap ends it too if it still waits for a reader.
int WriteOnceInChild(const std::vector<uint8_t> &bytes, int fd, const std::string &fifo);
void Reap(int child);
// A PNG chunk as a file holds it: length, type, data, CRC.
std::vector<uint8_t> PngChunk(const char *type, const std::vector<uint8_t> &data);
// Names in a directory, "." and ".." left out.
std::vector<std::string> ListDir(const std::string &dir);

}  // namespace tool::test
