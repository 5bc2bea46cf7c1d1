// Reading and checking the control file's parameter set.
#include "brindle/driver/GenerationJob.h"

#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace generation_job_test {

namespace {

// Expected values of one read: the job's resolution, then the five spacing fields of its spacing
// block derived from it or set by their own keys.
struct Spacings {
    double resolution, interpolation, superbin, critical, generalization, edges;
};

// One control file body (keys is the inner XML of the root element) and the spacings it must
// produce.
struct ReadCase {
    const char* name;
    std::string keys;
    Spacings expected;  // job resolution, then the block's key fields
};

// Without a resolution key the spacings keep fixed defaults (4, 20, 0.1, 1, 0.1). With resolution
// r they become 4r, 100r, 0.1r and 0.3r, and the edges distance copies the generalization
// distance. For example, r = 2 gives 8, 200, 0.2, 0.6 and 0.6. A key of its own beats the derived
// value, the first of two duplicate keys counts, and TavuSurfFlag 0 leaves the resolution key
// unread.
const std::vector<ReadCase> kReadCases = {
    {"DefaultsWithoutResolution", "<modelname>m</modelname>", {1.0, 4.0, 20.0, 0.1, 1.0, 0.1}},
    {"DerivedFromResolution2", "<modelname>m</modelname><resolution>2.0</resolution>", {2.0, 8.0, 200.0, 0.2, 0.6, 0.6}},
    {"KeyWinsOverDerived", "<modelname>m</modelname><superbin_spacing>30</superbin_spacing><resolution>0.5</resolution>",
     {0.5, 2.0, 30.0, 0.05, 0.15, 0.15}},
    {"GeneralizationCopiedToEdges", "<modelname>m</modelname><generalization_distance>2</generalization_distance>",
     {1.0, 4.0, 20.0, 0.1, 2.0, 2.0}},
    {"EdgesKeyWinsOverCopy",
     "<modelname>m</modelname><generalization_distance_edges>0.5</generalization_distance_edges>"
     "<generalization_distance>2</generalization_distance>",
     {1.0, 4.0, 20.0, 0.1, 2.0, 0.5}},
    {"FirstOfDuplicateKeysCounts", "<modelname>m</modelname><resolution>3</resolution><resolution>5</resolution>",
     {3.0, 12.0, 300.0, 0.3, 0.9, 0.9}},
    {"SurfaceOffKeepsSurfaceDefaults", "<TavuSurfFlag>0</TavuSurfFlag><resolution>2</resolution>",
     {1.0, 4.0, 20.0, 0.1, 1.0, 0.1}},
};

class JobRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JobRead, SpacingsFollowKeysAndResolution)
{
    const ReadCase& c = GetParam();
    pugi::xml_document doc;
    // The keys are wrapped in a root element <s>, and readControlFile is handed that element, not
    // the document.
    ASSERT_TRUE(doc.load_string(("<s>" + c.keys + "</s>").c_str()));
    // The recorder collects the notes reported while it lives, so a clean read must leave it
    // empty.
    tidewell::Recorder rec;
    GenerationJob job;
    EXPECT_EQ(job.readControlFile(doc.child("s")), 0);
    EXPECT_TRUE(rec.notes().empty());
    EXPECT_DOUBLE_EQ(job.resolution, c.expected.resolution);
    EXPECT_DOUBLE_EQ(job.spacing.interpolationSpacing, c.expected.interpolation);
    EXPECT_DOUBLE_EQ(job.spacing.superbinSpacing, c.expected.superbin);
    EXPECT_DOUBLE_EQ(job.spacing.criticalNodeShiftDistance, c.expected.critical);
    EXPECT_DOUBLE_EQ(job.spacing.generalizationDistance, c.expected.generalization);
    EXPECT_DOUBLE_EQ(job.spacing.generalizationDistanceEdges, c.expected.edges);
    // The hole point distance has no key in any case and stays 0.01 whatever the resolution.
    EXPECT_DOUBLE_EQ(job.spacing.holePointDistance, 0.01);
    EXPECT_DOUBLE_EQ(job.spacing.resolution, c.expected.resolution);
}

// Each case is named by its name field, so a failure shows which key combination broke.
INSTANTIATE_TEST_SUITE_P(Cases, JobRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// With only the required modelname given, every other key keeps its default, and
// modus_houseconnections defaults to "m".
TEST(GenerationJob, DefaultsOfEveryOtherKey)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<s><modelname>m</modelname></s>"));
    GenerationJob job;
    ASSERT_EQ(job.readControlFile(doc.child("s")), 0);
    EXPECT_EQ(job.TavuSurfFlag, 1);
    EXPECT_EQ(job.debuglevel, 0);
    EXPECT_EQ(job.triangulator, 2);
    EXPECT_EQ(job.showme, 0);
    EXPECT_EQ(job.shapefile_export, 0);
    EXPECT_EQ(job.geodatabase_export, 1);
    EXPECT_EQ(job.modus_houseconnections, "m");
    EXPECT_EQ(job.elevation_data_directory, "");
    EXPECT_DOUBLE_EQ(job.maxtrianglesize, 50.0);
    EXPECT_DOUBLE_EQ(job.smoothing_length, 4.0);
    EXPECT_DOUBLE_EQ(job.smoothing_stretch, 1.0);
    EXPECT_DOUBLE_EQ(job.curb_uncertainty, 0.3);
    EXPECT_DOUBLE_EQ(job.delete_peaks_value, 0.0);
    EXPECT_DOUBLE_EQ(job.sink_smooth_depth, 0.0);
    EXPECT_EQ(job.river1DFlag, 0);
}

TEST(GenerationJob, ReadsEverySurfaceAndRiverKey)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<s><triangulator>1</triangulator><debuglevel>2</debuglevel><modelname>net</modelname>"
        "<maxtrianglesize>20</maxtrianglesize><smoothing_length>3</smoothing_length>"
        "<smoothing_stretch>2</smoothing_stretch><curb_uncertainty>0.2</curb_uncertainty>"
        "<delete_peaks_value>1.5</delete_peaks_value><sink_smooth_depth>0.4</sink_smooth_depth>"
        "<modus_houseconnections>h</modus_houseconnections><shapefile_export>1</shapefile_export>"
        "<geodatabase_export>0</geodatabase_export><xshift>100.5</xshift><yshift>-7</yshift><zshift>0.25</zshift>"
        "<showme>3</showme><elevation_data_directory>dgm</elevation_data_directory>"
        "<river1DFlag>1</river1DFlag><river1Dfile_prefix>riv/a</river1Dfile_prefix>"
        "<river1DInterpolationDistance>12.5</river1DInterpolationDistance>"
        "<river1DDesiredBankNodeDistance>3</river1DDesiredBankNodeDistance></s>"));
    GenerationJob job;
    // The output name is set before reading and must survive readControlFile, which has no key for
    // it.
    job.setModelOutputName("out");
    ASSERT_EQ(job.readControlFile(doc.child("s")), 0);
    EXPECT_EQ(job.modelOutputName, "out");
    EXPECT_EQ(job.triangulator, 1);
    EXPECT_EQ(job.debuglevel, 2);
    EXPECT_EQ(job.modelname, "net");
    EXPECT_DOUBLE_EQ(job.maxtrianglesize, 20);
    EXPECT_DOUBLE_EQ(job.smoothing_length, 3);
    EXPECT_DOUBLE_EQ(job.smoothing_stretch, 2);
    EXPECT_DOUBLE_EQ(job.curb_uncertainty, 0.2);
    EXPECT_DOUBLE_EQ(job.delete_peaks_value, 1.5);
    EXPECT_DOUBLE_EQ(job.sink_smooth_depth, 0.4);
    EXPECT_EQ(job.modus_houseconnections, "h");
    EXPECT_EQ(job.shapefile_export, 1);
    EXPECT_EQ(job.geodatabase_export, 0);
    EXPECT_DOUBLE_EQ(job.xshift, 100.5);
    EXPECT_DOUBLE_EQ(job.yshift, -7);
    EXPECT_DOUBLE_EQ(job.zshift, 0.25);
    EXPECT_EQ(job.showme, 3);
    EXPECT_EQ(job.elevation_data_directory, "dgm");
    EXPECT_EQ(job.river1Dfile_prefix, "riv/a");
    EXPECT_DOUBLE_EQ(job.river1DInterpolationDistance, 12.5);
    EXPECT_DOUBLE_EQ(job.river1DDesiredBankNodeDistance, 3);
}

// TavuSurfFlag 0 skips the surface keys, so an out-of-range triangle size of 5000 is neither read
// nor rejected, and the result is still 0 without a modelname.
TEST(GenerationJob, SurfaceOffLeavesSurfaceKeysUnread)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<s><TavuSurfFlag>0</TavuSurfFlag><maxtrianglesize>5000</maxtrianglesize>"
                                "<modus_houseconnections>x</modus_houseconnections><xshift>9</xshift></s>"));
    GenerationJob job;
    EXPECT_EQ(job.readControlFile(doc.child("s")), 0);
    EXPECT_DOUBLE_EQ(job.maxtrianglesize, 50.0);
    EXPECT_EQ(job.modus_houseconnections, "m");
    EXPECT_DOUBLE_EQ(job.xshift, 0.0);
}

// Without modelname the read returns 1 with exactly one fault note. The out-of-range triangle size
// of 5000 adds no second note, so the read stops before the range checks.
TEST(GenerationJob, RequiredKeyStopsReadingBeforeRangeChecks)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<s><maxtrianglesize>5000</maxtrianglesize></s>"));
    tidewell::Recorder rec;
    GenerationJob job;
    EXPECT_EQ(job.readControlFile(doc.child("s")), 1);
    ASSERT_EQ(rec.notes().size(), 1u);
    EXPECT_EQ(rec.notes()[0].type, "fault");
    EXPECT_EQ(rec.notes()[0].text, "no modelname specified in Config file");
}

// The upper and lower bounds themselves pass without a note. Resolution 10 is the largest allowed
// and derives a superbin spacing of 1000 and a critical shift of 1.0.
TEST(GenerationJob, BoundsAreAllowed)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<s><modelname>m</modelname><resolution>10</resolution>"
                                "<smoothing_stretch>1</smoothing_stretch><curb_uncertainty>0</curb_uncertainty>"
                                "<maxtrianglesize>1000</maxtrianglesize><delete_peaks_value>100</delete_peaks_value></s>"));
    tidewell::Recorder rec;
    GenerationJob job;
    EXPECT_EQ(job.readControlFile(doc.child("s")), 0);
    EXPECT_DOUBLE_EQ(job.spacing.superbinSpacing, 1000.0);
    EXPECT_DOUBLE_EQ(job.spacing.criticalNodeShiftDistance, 1.0);
    EXPECT_TRUE(rec.notes().empty());
}

// setDefaults resets values such as the triangle size and the elevation data directory. It keeps
// the output name, the model name and the river file prefix, and its result passes
// validateParameters.
TEST(GenerationJob, SetDefaultsKeepsNamesAndResetsValues)
{
    GenerationJob job;
    job.setModelOutputName("out");
    job.modelname = "m";
    job.river1Dfile_prefix = "r";
    job.elevation_data_directory = "d";
    job.maxtrianglesize = 7;
    job.setDefaults();
    EXPECT_EQ(job.modelOutputName, "out");
    EXPECT_EQ(job.modelname, "m");
    EXPECT_EQ(job.river1Dfile_prefix, "r");
    EXPECT_EQ(job.elevation_data_directory, "");
    EXPECT_DOUBLE_EQ(job.maxtrianglesize, 50.0);
    EXPECT_TRUE(job.validateParameters());
}

// The range check passes a NaN triangle size and reports no note; this test fixes that behavior.
TEST(GenerationJob, NotANumberPassesTheRangeCheck)
{
    GenerationJob job;
    job.setDefaults();
    job.maxtrianglesize = std::numeric_limits<double>::quiet_NaN();
    tidewell::Recorder rec;
    EXPECT_TRUE(job.validateParameters());
    EXPECT_TRUE(rec.notes().empty());
}

} // namespace

} // namespace generation_job_test
