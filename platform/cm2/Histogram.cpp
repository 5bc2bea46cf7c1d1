/*
 * Implements the histogram declared in the header. The constructor fixes the bounds and the bin
 * count once, and `clear` resets only the counts and the running statistics. `insert` maps each
 * finite value to a bin by its relative position between the bounds, pulling out-of-range values
 * into the first or last bin, and updates the count, minimum, maximum and sum. `text` and
 * `operator==` only read that state.
 */
#include "platform/cm2/Histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cm2 {
namespace misc {

// When upper is not above lower, upper becomes lower + 1 so the bin width stays positive, and zero
// bins become one; histogram(2, 2, 0) covers [2, 3) with one bin.
histogram::histogram(double lower, double upper, unsigned bins)
    : lower_(lower), upper_(upper > lower ? upper : lower + 1.0), counts_(std::max(1u, bins), 0)
{
}

void histogram::clear()
{
    std::fill(counts_.begin(), counts_.end(), 0);
    total_ = 0;
    min_ = max_ = sum_ = 0.0;
}

void histogram::insert(double value)
{
    if (!std::isfinite(value)) {
        return;
    }
    // With bounds 0 and 1 and 10 bins, 0.37 gives position 3.7 and bin 3; 1.0 gives 10, clamped to
    // bin 9; -0.5 gives a negative position and stays in bin 0.
    const double position = (value - lower_) / (upper_ - lower_) * static_cast<double>(counts_.size());
    std::size_t k = 0;
    // A negative position is never cast, because converting a negative double to an unsigned type
    // is undefined.
    if (position > 0.0) {
        k = std::min(counts_.size() - 1, static_cast<std::size_t>(position));
    }
    ++counts_[k];
    // The first value sets both extremes, otherwise the 0 left by construction or clear would stay
    // as the minimum or maximum.
    if (total_ == 0) {
        min_ = max_ = value;
    } else {
        min_ = std::min(min_, value);
        max_ = std::max(max_, value);
    }
    sum_ += value;
    ++total_;
}

std::string histogram::text() const
{
    std::string out;
    const double width = (upper_ - lower_) / static_cast<double>(counts_.size());
    char line[128];
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        const double from = lower_ + width * static_cast<double>(k);
        // An empty histogram prints 0 % for every bin instead of dividing by a zero total.
        const double percent = total_ ? 100.0 * static_cast<double>(counts_[k]) / static_cast<double>(total_) : 0.0;
        std::snprintf(line, sizeof line, "  [%6.3f, %6.3f)  %10zu  %6.2f %%\n", from, from + width, counts_[k],
                      percent);
        out += line;
    }
    return out;
}

bool histogram::operator==(const histogram& other) const
{
    // The extremes are compared through the accessors, which give 0 for an empty histogram.
    return lower_ == other.lower_ && upper_ == other.upper_ && counts_ == other.counts_ && total_ == other.total_ &&
           min_value() == other.min_value() && max_value() == other.max_value() && sum_ == other.sum_;
}

} // namespace misc
} // namespace cm2
