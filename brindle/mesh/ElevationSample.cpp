#include "brindle/mesh/ElevationSample.h"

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
    mean = peakdamping::mean(samples.size(), [this](std::size_t i) { return samples[i].z; });
    return static_cast<int>(samples.size()) >= minimumCount;
}

bool ElevationSample::computeVariance()
{
    if (samples.empty())
        return false;
    variance = peakdamping::variance(samples.size(), [this](std::size_t i) { return samples[i].z; }, mean,
                                     largestSquaredDeviation);
    return true;
}

bool ElevationSample::clampOutliers(double factor, int mode)
{
    auto z = [this](std::size_t i) -> double& { return samples[i].z; };
    if (mode == 1)
        return peakdamping::clampFirst(samples.size(), z, mean, 3.0 * factor * variance);
    if (mode == 2)
        peakdamping::clampAbove(samples.size(), z, mean, factor * variance);
    return false;
}

void ElevationSample::dampPeaks(double p)
{
    peakdamping::dampPeaks(samples.size(), [this](std::size_t i) -> double& { return samples[i].z; }, p);
}
