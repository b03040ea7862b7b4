// curves: tables drawn by the library through any three rising points, and
// the SVG chart.
#include <gtest/gtest.h>

#include <sstream>

#include "ToolRunner.h"

namespace tool::test {
namespace {

// The CSV printed by the command: one vector of 256 levels per column.
std::vector<std::vector<int>> Columns(const std::string &csv, size_t families) {
    // The caller states how many value columns to expect. Rows are appended in the order printed,
    // so an index into a column equals the input level as long as the command prints levels from 0
    // upwards.
    std::vector<std::vector<int>> columns(families);
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        // The first field of a row is the level itself. It is read only to step past it.
        std::getline(fields, field, ',');
        for (auto &column : columns) {
            std::getline(fields, field, ',');
            // std::stoi throws on a field that does not begin with a number, so a malformed table
            // fails the test.
            column.push_back(std::stoi(field));
        }
    }
    return columns;
}

TEST(CurvesCommand, LagrangeTablesPassThroughThePoints) {
    struct Case {
        const char *Points;
        int X[3], Y[3];
    };
    // A black or white point without an output level is expected at 0 or 255 here. The last row
    // has falling outputs, 200, 100, 30: only the input levels have to rise.
    const Case cases[] = {
        {"0,128:128,255", {0, 128, 255}, {0, 128, 255}},
        {"0,64:150,255", {0, 64, 255}, {0, 150, 255}},
        {"20:40,100:180,230:220", {20, 100, 230}, {40, 180, 220}},
        {"10:200,50:100,240:30", {10, 50, 240}, {200, 100, 30}},
    };
    for (const Case &c : cases) {
        const RunResult r = RunTool({"curves", "--points", c.Points, "--family", "lagrange"});
        ASSERT_EQ(r.Exit, 0) << c.Points << ": " << r.Err;
        ASSERT_EQ(r.Out.substr(0, r.Out.find('\n')), "level,lagrange");
        const std::vector<int> t = Columns(r.Out, 1)[0];
        // The lookups below index up to level 255, so a short table must stop the test here.
        ASSERT_EQ(t.size(), 256u) << c.Points;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t[c.X[i]], c.Y[i]) << c.Points << " point " << i;
        // Flat beyond the black and white points.
        for (int x = 0; x < c.X[0]; ++x) EXPECT_EQ(t[x], c.Y[0]) << c.Points << " level " << x;
        // With 20:40 and 230:220, levels 0 to 19 stay at 40 and levels 231 to 255 at 220. Points
        // at 0 and 255 leave nothing to check.
        for (int x = c.X[2] + 1; x < 256; ++x) EXPECT_EQ(t[x], c.Y[2]) << c.Points << " level " << x;
    }
    // The family is chosen by number instead of name here. Three points on the diagonal must give
    // a straight line, so each level maps to itself.
    const RunResult identity = RunTool({"curves", "--points", "0,128:128,255", "--family", "3"});
    const std::vector<int> t = Columns(identity.Out, 1)[0];
    for (int x = 0; x < 256; ++x) EXPECT_EQ(t[x], x) << "level " << x;
}

TEST(CurvesCommand, EveryFamilyComesCloseToRisingPoints) {
    const RunResult r = RunTool({"curves", "--points", "30:20,110:160,220:240", "--param", "0"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The header fixes the column order, which names below has to follow. Leaving out --family
    // prints all five.
    ASSERT_EQ(r.Out.substr(0, r.Out.find('\n')), "level,bezier,smooth,lagrange,orvel,circle");
    const auto columns = Columns(r.Out, 5);
    const char *names[] = {"bezier", "smooth", "lagrange", "orvel", "circle"};
    const int x[3] = {30, 110, 220}, y[3] = {20, 160, 240};
    // Unlike the exact Lagrange test, this allows 2 levels of deviation at each point.
    for (size_t f = 0; f < columns.size(); ++f)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(columns[f][x[i]], y[i], 2) << names[f] << " point " << i;
}

TEST(CurvesCommand, PlotsEveryFamilyAsSvg) {
    const std::string dir = TestDir();
    const RunResult r = RunTool({"curves", "--points", "0,96:150,255", "--plot", dir + "/c.svg"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::string svg;
    for (uint8_t b : ReadBytes(dir + "/c.svg")) svg.push_back(static_cast<char>(b));
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    for (const char *family : {"bezier", "smooth", "lagrange", "orvel", "circle"})
        EXPECT_NE(svg.find(std::string("data-family=\"") + family + "\""), std::string::npos) << family;

    const RunResult again =
        RunTool({"curves", "--points", "0,96:150,255", "--plot", dir + "/c.svg", "--family", "circle"});
    // The chart already exists and --force is absent, so the command must refuse with exit code 4.
    EXPECT_EQ(again.Exit, 4);
    const RunResult forced = RunTool(
        {"curves", "--points", "0,96:150,255", "--plot", dir + "/c.svg", "--family", "circle", "--force"});
    ASSERT_EQ(forced.Exit, 0) << forced.Err;
    // The loop below appends, so the old chart has to be cleared first or its bezier curve would
    // still be found.
    svg.clear();
    for (uint8_t b : ReadBytes(dir + "/c.svg")) svg.push_back(static_cast<char>(b));
    // The forced run must replace the whole file: only the requested family may remain.
    EXPECT_EQ(svg.find("data-family=\"bezier\""), std::string::npos);
    EXPECT_NE(svg.find("data-family=\"circle\""), std::string::npos);
    // The refused and the forced run may not leave a temporary file beside the chart.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"c.svg"}));
}

}  // namespace
}  // namespace tool::test
