#pragma once
// The elevation samples gathered for one triangle: position, elevation,
// weight and weight class of every accepted elevation point, with the plain
// mean and variance of the elevations and the damping of single peaks.

#include "Common/Point2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The arithmetic of the peak damping on any list of n elevations, where z(i)
// gives (a reference to) the i-th: the samples below and the elevation
// pass's own lists share it, so both give the same bits.
namespace peakdamping {

// The plain mean, summed in order; n > 0.
template <typename Z>
double mean(std::size_t n, Z z)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += z(i);
    return sum / static_cast<double>(n);
}

// The mean squared deviation from mean, and the largest squared deviation;
// n > 0.
// The sum runs in order; the largest is kept in four parts, since the order
// of taking maxima does not change the largest (squares are never -0, and
// NaN never wins a comparison).
template <typename Z>
double variance(std::size_t n, Z z, double mean, double& largest)
{
    double sum = 0.0;
    double big[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double d = z(i + k) - mean;
            sum += d * d;
            big[k] = std::max(big[k], d * d);
        }
    }
    for (; i < n; ++i) {
        const double d = z(i) - mean;
        sum += d * d;
        big[0] = std::max(big[0], d * d);
    }
    largest = std::max(std::max(big[0], big[1]), std::max(big[2], big[3]));
    return sum / static_cast<double>(n);
}

// The first elevation whose squared deviation exceeds limit becomes the
// mean; true when there was one.
template <typename Z>
bool clampFirst(std::size_t n, Z z, double mean, double limit)
{
    for (std::size_t i = 0; i < n; ++i) {
        const double d = z(i) - mean;
        if (d * d > limit) {
            z(i) = mean;
            return true;
        }
    }
    return false;
}

// Every elevation above the mean whose squared deviation exceeds limit
// becomes the mean.
template <typename Z>
void clampAbove(std::size_t n, Z z, double mean, double limit)
{
    for (std::size_t i = 0; i < n; ++i) {
        const double d = z(i) - mean;
        if (d > 0.0 && d * d > limit)
            z(i) = mean;
    }
}

// Elevations side by side in memory.
struct Elevations {
    double* data;
    double& operator()(std::size_t i) const { return data[i]; }
};

// clampAbove for elevations side by side: two at a time, without branches.
void clampAbove(std::size_t n, Elevations z, double mean, double limit);

// Damping of single peaks with factor p: with at least three elevations, at
// most three single peaks (squared deviation above 3 p variance) become the
// mean in turn; after the third, every elevation above the mean whose
// squared deviation exceeds p variance does (mean and variance as before the
// third replacement).
template <typename Z>
void dampPeaks(std::size_t n, Z z, double p)
{
    if (n < 3)
        return;
    int replaced = 0;
    double m = mean(n, z);
    for (;;) {
        double largest = 0.0;
        const double v = variance(n, z, m, largest);
        // No elevation beyond the limit when the largest deviation is not.
        if (!(largest > 3.0 * p * v) || !clampFirst(n, z, m, 3.0 * p * v))
            return;
        if (++replaced == 3) {
            clampAbove(n, z, m, p * v);
            return;
        }
        m = mean(n, z);
    }
}

} // namespace peakdamping

struct ElevationSample {
    struct Entry {
        Point2D position;
        double z;
        double weight;
        std::int16_t weightClass;
    };

    std::vector<Entry> samples;
    double mean = 0.0;
    double variance = 0.0;
    std::int32_t index = 0;  // running index of the last sample added

    void add(Point2D position, double z, double weight, std::int16_t weightClass)
    {
        samples.emplace_back();
        Entry& e = samples.back();
        e.position = position;
        e.z = z;
        e.weight = weight;
        e.weightClass = weightClass;
        index = static_cast<std::int32_t>(samples.size()) - 1;
    }
    void clear();
    // mean := plain mean of the elevations; false when there are fewer than
    // minimumCount samples (the mean is then not usable).
    bool computeMean(int minimumCount);
    // variance := mean squared deviation from mean; false without samples.
    bool computeVariance();
    // Mode 1: the first sample whose squared deviation exceeds
    // 3 * factor * variance is set to the mean; true when one was.
    // Mode 2: every sample above the mean whose squared deviation exceeds
    // factor * variance is set to the mean; false.
    bool clampOutliers(double factor, int mode);
    // The damping of single peaks with factor p (peakdamping::dampPeaks).
    void dampPeaks(double p);
};
