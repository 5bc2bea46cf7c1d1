#pragma once
// Histogram of the cm2 mesher layer: counts of values in equal bins between a
// lower and an upper bound, with the smallest, largest and mean value.
// Values below the lower bound count in the first bin, values above the upper
// bound in the last; non-finite values are not counted.

#include <cstddef>
#include <string>
#include <vector>

namespace cm2 {
namespace misc {

class histogram {
public:
    // bins equal bins over [lower, upper]; at least one bin.
    explicit histogram(double lower = 0.0, double upper = 1.0, unsigned bins = 10);

    // Forgets every value; the bins stay.
    void clear();
    void insert(double value);

    double lower_bound() const { return lower_; }
    double upper_bound() const { return upper_; }
    unsigned bin_count() const { return static_cast<unsigned>(counts_.size()); }
    // Number of values in bin k (k < bin_count()).
    std::size_t count(unsigned k) const { return counts_[k]; }
    // Number of values inserted since the last clear.
    std::size_t total() const { return total_; }
    // Smallest, largest and mean value; 0 when empty.
    double min_value() const { return total_ ? min_ : 0.0; }
    double max_value() const { return total_ ? max_ : 0.0; }
    double mean_value() const { return total_ ? sum_ / static_cast<double>(total_) : 0.0; }

    // One line per bin: "  [a, b)  count  percent".
    std::string text() const;

    bool operator==(const histogram& other) const;

private:
    double lower_;
    double upper_;
    std::vector<std::size_t> counts_;
    std::size_t total_ = 0;
    double min_ = 0.0;
    double max_ = 0.0;
    double sum_ = 0.0;
};

} // namespace misc
} // namespace cm2
