#pragma once
// The surface build of a town's control values, run inside a benchmark as
// the program runs it.

#include "Common/Random.h"
#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"

#include <iostream>
#include <string>

namespace benchsupport {

// While it lives, the build sees what a program run starts with: the random
// sequence at its start and standard output in its first format (the format
// before it comes back afterwards).
class ProgramStart {
public:
    ProgramStart() : flags_(std::cout.flags()), precision_(std::cout.precision()) { restartRandom(); }
    ~ProgramStart()
    {
        std::cout.flags(flags_);
        std::cout.precision(precision_);
    }
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

private:
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

// InitSim with the job's control values, the given triangulator and no
// exports, writing <output>.model.
inline int initSimWithJob(TavuMod& mod, const GenerationJob& job, int triangulator, const std::string& output)
{
    return mod.InitSim(triangulator, 0, 0, job.modelname, job.elevation_data_directory, output, job.resolution,
                       job.spacing.superbinSpacing, job.spacing.criticalNodeShiftDistance,
                       job.spacing.generalizationDistance, job.spacing.generalizationDistanceEdges,
                       job.spacing.interpolationSpacing, job.maxtrianglesize, job.smoothing_length,
                       job.smoothing_stretch, job.curb_uncertainty, job.delete_peaks_value, job.sink_smooth_depth,
                       job.modus_houseconnections);
}

} // namespace benchsupport
