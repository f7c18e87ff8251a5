// Loading a configuration file of several megabytes: reading it under its lock and building what
// may be applied, for files shaped to cost the reader most, beside a plain scan of the same bytes.
#include "device/files/configuration_file.h"
#include "device/files/exclusive_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace koravin;
using Clock = std::chrono::steady_clock;

namespace {

// Each generated body is at least 8 << 20 = 8,388,608 bytes; files are built by repeating a unit
// up to this size, plus their markers.
constexpr std::size_t kSize = 8 << 20;

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Appends whole units until the size is reached, so the text can overshoot by less than one unit:
// "Bemerkung\n" of 10 bytes gives 838,861 units, 8,388,610 bytes. Reserving size + unit.size()
// covers that overshoot.
std::string Repeated(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    return text;
}

// Every column keeps its own position with width 80, so the remarks case ends in a file as
// WriteConfiguration produces it.
std::string WrittenFile() {
    ConfigurationValues values;
    for (int column = 0; column < kConfigurationColumns; ++column) {
        values.columns.order[column] = column;
        values.columns.widths[column] = 80;
    }
    return WriteConfiguration(values);
}

} // namespace

int main() {
    const std::string written = WrittenFile();
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"a file as written behind 8 MB of remarks", Repeated("Bemerkung\n", kSize) + written},
        {"an array of 8 MB of commas", "#Write\na = {" + Repeated(",", kSize) + "}\n#End\n"},
        {"8 MB of value lines in one block", "#Other\n" + Repeated("a = 1\n", kSize) + "#End\n"},
        {"8 MB of = without line feed", "#Write\n" + Repeated("=", kSize) + "#End"},
        {"8 MB without any marker", Repeated("#Writ #Rea #Othe #En = {,}\n", kSize)},
    };
    // The process id keeps concurrent runs from sharing one file.
    const std::string path = "/tmp/koravin-bench-" + std::to_string(::getpid()) + ".ini";
    std::printf("%-44s %8s %10s %10s %10s\n", "file", "MB", "read ms", "load ms", "scan ms");
    for (const auto& file : files) {
        std::ofstream(path, std::ios::binary) << file.text;
        std::string text;
        const auto readStart = Clock::now();
        // Reading is checked byte for byte against what was written; a failed or different read
        // ends the run with 1 before any timing is printed.
        if (ExclusiveFile::ReadAll(path, text) != 0 || text != file.text)
            return 1;
        const double readMs = Milliseconds(readStart);
        // Load and scan keep the fastest of five rounds, while the read is timed once.
        double loadMs = 1e9;
        double scanMs = 1e9;
        for (int round = 0; round < 5; ++round) {
            auto start = Clock::now();
            const LoadedConfiguration loaded = InterpretConfiguration(text);
            loadMs = std::min(loadMs, Milliseconds(start));
            if (loaded.blockResults[0] == 12345) // keeps the call
                std::puts("");
            start = Clock::now();
            // The volatile result keeps the count from being dropped; it touches every byte once,
            // giving the plain-scan baseline.
            volatile auto lineFeeds = std::count(text.begin(), text.end(), '\n');
            (void)lineFeeds;
            scanMs = std::min(scanMs, Milliseconds(start));
        }
        std::printf("%-44s %8.1f %10.1f %10.1f %10.1f\n", file.name,
                    static_cast<double>(text.size()) / (1 << 20), readMs, loadMs, scanMs);
    }
    ::unlink(path.c_str());
    return 0;
}
