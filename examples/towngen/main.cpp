// towngen: writes the model input folder of a synthetic town.
//
//   towngen --out <folder> [--size small|district|strip|city] [--houses detached|rows] [--seed <n>] [--name <model>]
//
// The same options give the same bytes. The folder must not exist yet or be
// empty; nothing outside it is touched.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "TownModel.h"
#include "TownWriter.h"

namespace fs = std::filesystem;

namespace {

// Printed on --help and appended to the errors for a missing value, an unknown option and a
// missing output folder.
const char* const kUsage =
    "Usage: towngen --out <folder> [--size small|district|strip|city] [--houses detached|rows] [--seed <n>]\n"
    "               [--name <model>]\n"
    "  --out   folder to write; it must not exist or be empty\n"
    "  --size  small: a few hundred metres, about 30 houses (the bundled example; default)\n"
    "          district: about 1 x 1 km, 1,000 houses, 1.1 million elevation points\n"
    "          strip: about 4 km x 110 m along one road, 400 houses, 590,000 elevation points\n"
    "          city:  about 3 x 3 km, 9,000 houses, 10 million elevation points\n"
    "  --houses detached: houses of several kinds on lots with gardens (default);\n"
    "          rows: plain houses in rows, 0.4 to 1 m apart, no parks or garden walls\n"
    "  --seed  unsigned integer (default 1)\n"
    "  --name  model name, the input folder is <name>.def (default town)\n";

// Returns 1 so that callers can write `return fail(...)` as main's exit status.
int fail(const std::string& text)
{
    std::cerr << "towngen: " << text << "\n";
    return 1;
}

// Accepts 1 to 19 decimal digits only; the largest 19-digit number is below 2^64, so the loop
// cannot overflow. Leading zeros are allowed ("007" gives 7), and seed is left unchanged on
// failure.
bool parseSeed(const std::string& text, std::uint64_t& seed)
{
    if (text.empty() || text.size() > 19)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    seed = v;
    return true;
}

// The name becomes the folder <name>.def, so only 1 to 64 ASCII letters, digits, '_' and '-' pass;
// separators, dots and spaces are rejected.
bool validName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string size = "small";
    std::string out;
    std::string name = "town";
    std::uint64_t seed = 1;
    bool rowHouses = false;
    // Every option except --help consumes the next argument as its value, and a repeated option
    // overrides the earlier one. Arguments are checked in order, so "--size big --help" fails on
    // the size before the help is reached.
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // An option given last without a value is reported as a missing value, even when the
        // option itself is unknown.
        if (k + 1 >= argc)
            return fail("missing value after " + arg + "\n" + kUsage);
        const std::string value = argv[++k];
        if (arg == "--size") {
            if (value != "small" && value != "district" && value != "strip" && value != "city")
                return fail("unknown size \"" + value + "\" (small, district, strip or city)");
            size = value;
        } else if (arg == "--houses") {
            if (value != "detached" && value != "rows")
                return fail("unknown houses \"" + value + "\" (detached or rows)");
            rowHouses = value == "rows";
        } else if (arg == "--seed") {
            if (!parseSeed(value, seed))
                return fail("the seed must be an unsigned integer of at most 19 digits, not \"" + value + "\"");
        } else if (arg == "--out") {
            out = value;
        } else if (arg == "--name") {
            if (!validName(value))
                return fail("the model name may hold letters, digits, '_' and '-' only, not \"" + value + "\"");
            name = value;
        } else {
            return fail("unknown option " + arg + "\n" + kUsage);
        }
    }
    if (out.empty())
        return fail(std::string("no output folder given\n") + kUsage);

    try {
        const fs::path folder(out);
        std::error_code ec;
        // The error_code overloads never throw. An error while checking emptiness is reported as a
        // folder that is not empty.
        if (fs::exists(folder, ec)) {
            if (!fs::is_directory(folder, ec))
                return fail(out + " exists and is not a folder");
            if (!fs::is_empty(folder, ec) || ec)
                return fail(out + " is not empty; give a new or an empty folder");
        }
        // An existing empty folder passes here, because create_directories leaves it as it is
        // without an error.
        fs::create_directories(folder, ec);
        if (ec)
            return fail("cannot create folder " + out + ": " + ec.message());

        // The reported time covers building and writing the town, not the folder checks.
        const auto started = std::chrono::steady_clock::now();
        const towngen::Town town = towngen::buildTown(size, seed, name, rowHouses);
        const towngen::WriteSummary written = towngen::writeTown(town, out);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        // Entries with an annex count as annexes instead of houses, while courtyards and entries
        // reaching into a street are counted over all entries, annexes included.
        int courtyards = 0, annexes = 0, intoStreet = 0, houses = 0;
        for (const towngen::House& h : town.houses) {
            courtyards += h.hasCourtyard ? 1 : 0;
            annexes += h.annex ? 1 : 0;
            intoStreet += h.crossesStreet ? 1 : 0;
            houses += h.annex ? 0 : 1;
        }
        int absolute = 0;
        // Fills with zPertMode 1 are the ones reported as absolute in the printed summary.
        for (const towngen::Area& f : town.fills)
            absolute += f.zPertMode == 1 ? 1 : 0;
        std::printf("towngen: %s town (seed %llu) written to %s\n", size.c_str(),
                    static_cast<unsigned long long>(seed), out.c_str());
        std::printf("  town %.0f m x %.0f m, model boundary of %zu vertices\n", town.x1 - town.x0,
                    town.y1 - town.y0, town.boundary.size());
        std::printf("  houses %d (%d with a courtyard, %d reaching into a street) and %d overlapping annexes, "
                    "walls %zu\n",
                    houses, courtyards, intoStreet, annexes, town.walls.size());
        std::printf("  curb lines %zu, control sections %zu, ground-type areas %zu, fills %zu (%d absolute), "
                    "kalvor areas %zu, resolution areas %zu\n",
                    town.streets.size(), town.controlSections.size(), town.groundTypes.size(), town.fills.size(),
                    absolute, town.kalvorAreas.size(), town.resolutionAreas.size());
        std::printf("  street hollows with street boundaries %zu\n", town.streetBoundaries.size());
        std::printf("  sewer: manholes %zu, inlets %zu, connections %zu, house connections %zu, drains %zu, "
                    "hydrologic areas %zu\n",
                    town.manholes.size(), town.inlets.size(), town.connections.size(), town.houseConnections.size(),
                    town.drains.size(), town.areas.size());
        // Megabytes are bytes divided by 10^6.
        std::printf("  elevation points %llu (%llu weighted) in %d node files; %.1f MB written in %.1f s\n",
                    static_cast<unsigned long long>(written.elevationPoints),
                    static_cast<unsigned long long>(written.weightedPoints), written.nodeFiles,
                    static_cast<double>(written.bytes) / 1e6, seconds);
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
