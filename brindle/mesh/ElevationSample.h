#pragma once
// The elevation samples gathered for one triangle: position, elevation,
// weight and weight class of every accepted elevation point, with the plain
// mean and variance of the elevations and the damping of single peaks.

#include "Common/Point2D.h"

#include <cstdint>
#include <vector>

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
    // The largest squared deviation from mean that computeVariance met: no
    // sample lies beyond a limit at or above it.
    double largestSquaredDeviation = 0.0;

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
};
