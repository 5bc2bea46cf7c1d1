#include "brindle/mesh/ElevationSample.h"

#include <algorithm>

void ElevationSample::clear()
{
    samples.clear();
    mean = 0.0;
    variance = 0.0;
    index = 0;
    largestSquaredDeviation = 0.0;
}

bool ElevationSample::computeMean(int minimumCount)
{
    if (samples.empty()) {
        mean = 0.0;
        return minimumCount <= 0;
    }
    double sum = 0.0;
    for (const Entry& e : samples)
        sum += e.z;
    mean = sum / static_cast<double>(samples.size());
    return static_cast<int>(samples.size()) >= minimumCount;
}

bool ElevationSample::computeVariance()
{
    if (samples.empty())
        return false;
    double sum = 0.0;
    double largest = 0.0;
    for (const Entry& e : samples) {
        const double d = e.z - mean;
        sum += d * d;
        largest = std::max(largest, d * d);
    }
    variance = sum / static_cast<double>(samples.size());
    largestSquaredDeviation = largest;
    return true;
}

bool ElevationSample::clampOutliers(double factor, int mode)
{
    if (mode == 1) {
        const double limit = 3.0 * factor * variance;
        for (Entry& e : samples) {
            const double d = e.z - mean;
            if (d * d > limit) {
                e.z = mean;
                return true;
            }
        }
        return false;
    }
    if (mode == 2) {
        const double limit = factor * variance;
        for (Entry& e : samples) {
            const double d = e.z - mean;
            if (d > 0.0 && d * d > limit)
                e.z = mean;
        }
    }
    return false;
}
