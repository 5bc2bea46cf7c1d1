/*
 * Statistics of a set of elevation samples: mean, variance, outlier clamping and peak damping,
 * each passing the samples' z values to the peakdamping routines through an index accessor.
 * Clamping reads the stored mean and variance, so computeMean and computeVariance come first.
 */
#include "brindle/mesh/ElevationSample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Example with mean 10 and limit 4: 13 (squared distance 9) becomes 10, while 11.5 (2.25) and 7
// (below the mean) stay.
void peakdamping::clampAbove(std::size_t n, Elevations z, double mean, double limit)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d m = _mm_set1_pd(mean);
    const __m128d l = _mm_set1_pd(limit);
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d zi = _mm_loadu_pd(z.data + i);
        const __m128d d = _mm_sub_pd(zi, m);
        // Per lane an all-ones mask where both tests hold picks mean, else the old value; the
        // scalar loop after it finishes an odd last element with the same tests.
        const __m128d clamp = _mm_and_pd(_mm_cmpgt_pd(d, zero), _mm_cmpgt_pd(_mm_mul_pd(d, d), l));
        _mm_storeu_pd(z.data + i, _mm_or_pd(_mm_and_pd(clamp, m), _mm_andnot_pd(clamp, zi)));
    }
#endif
    for (; i < n; ++i) {
        const double d = z.data[i] - mean;
        if (d > 0.0 && d * d > limit)
            z.data[i] = mean;
    }
}

void ElevationSample::clear()
{
    samples.clear();
    mean = 0.0;
    variance = 0.0;
    index = 0;
}

bool ElevationSample::computeMean(int minimumCount)
{
    // With no samples the mean is 0 and the count test passes only for a minimum of zero or less.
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
    double largest = 0.0;
    variance = peakdamping::variance(samples.size(), [this](std::size_t i) { return samples[i].z; }, mean, largest);
    return true;
}

bool ElevationSample::clampOutliers(double factor, int mode)
{
    auto z = [this](std::size_t i) -> double& { return samples[i].z; };
    // Mode 1 returns clampFirst's result with three times the limit; mode 2 reports false, as does
    // any other mode, which changes nothing.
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
