// The camera base section: its defaults, its element in a configuration, the camera models
// and the comparison of camera parameter records.
#include <gtest/gtest.h>

#include "Configuration/kvCameraBaseConfig.h"
#include "Configuration/kvConfigTestSection.h"

#include <string>
#include <vector>

namespace KV {
namespace {

using kvnTest::kvcConfigFixture;

// Drives the camera base section as a program would: the fixture takes the binder and registers
// the section, and the tests then change its live record through parameters() and pass it through
// the configuration manager. The plain tests run without the fixture, so they start with no
// registered section and have to balance their own binder calls. The binder and the registered
// section are global state, which each test has to leave released for the next. The text here is
// compared character by character, so element order, indentation, the eight decimals and the final
// line break all count.
const char* const defaultDocument = "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
                                    "<CAMERABASE>\n"
                                    "    <COMMENTS></COMMENTS>\n"
                                    "    <MODELE>OPENCV_0</MODELE>\n"
                                    "    <MAXX>640</MAXX>\n"
                                    "    <MAXY>480</MAXY>\n"
                                    "    <PX>320.00000000</PX>\n"
                                    "    <PY>240.00000000</PY>\n"
                                    "    <FX>900.00000000</FX>\n"
                                    "    <FY>900.00000000</FY>\n"
                                    "    <A1>0.00000000</A1>\n"
                                    "    <A2>0.00000000</A2>\n"
                                    "    <P1>0.00000000</P1>\n"
                                    "    <P2>0.00000000</P2>\n"
                                    "    <DEDISTORTION>true</DEDISTORTION>\n"
                                    "</CAMERABASE>\n";

// The binder and the section as the core start-up leaves them.
class kvCameraBaseConfigTest : public kvcConfigFixture {
protected:
    // The order matters: registering fails while there is no configuration manager, so the base
    // fixture runs first. A failed assertion here keeps the test body from running, so the tests
    // may use the section without a null check.
    void SetUp() override
    {
        kvcConfigFixture::SetUp();
        ASSERT_EQ(kvInitCameraBaseBinder(), 0);
        ASSERT_TRUE(kvRegisterCameraBaseConfig());
        ASSERT_NE(kvGetCameraBaseConfig(), nullptr);
    }

    void TearDown() override
    {
        // The base fixture's tear-down ends the section's registration, as the check after it
        // confirms. The binder is released only then, so that it outlives the section, and this
        // release balances the one taken in SetUp.
        kvcConfigFixture::TearDown();
        EXPECT_EQ(kvGetCameraBaseConfig(), nullptr);
        kvShutdownCameraBaseBinder();
    }

    // Refers to the registered section's own record, not to a copy: writing through it changes
    // what the next save writes, and a load shows up in references taken earlier.
    kvcCameraParameters& parameters() { return kvGetCameraBaseConfig()->cameraParameters_; }
};

TEST_F(kvCameraBaseConfigTest, AFreshSectionHoldsTheDefaults)
{
    const kvcCameraParameters& fresh = parameters();
    // The model is held as an index into the binder's list of names; 8 is the last of the nine,
    // OPENCV_0, which is the name a save writes.
    EXPECT_EQ(fresh.cameraModel_, 8);
    EXPECT_EQ(fresh.imageWidth_, 640);
    EXPECT_EQ(fresh.imageHeight_, 480);
    EXPECT_EQ(fresh.principalPointX_, 320.0);
    EXPECT_EQ(fresh.principalPointY_, 240.0);
    EXPECT_EQ(fresh.focalLengthX_, 900.0);
    EXPECT_EQ(fresh.focalLengthY_, 900.0);
    EXPECT_EQ(fresh.distortionA1_, 0.0);
    EXPECT_EQ(fresh.distortionA2_, 0.0);
    EXPECT_EQ(fresh.distortionP1_, 0.0);
    EXPECT_EQ(fresh.distortionP2_, 0.0);
    EXPECT_TRUE(fresh.undistort_);
}

TEST_F(kvCameraBaseConfigTest, TheCameraModelsInTheirOrder)
{
    const char* const names[] = {"RIGFIT3_HIGH_DIST", "KVCAM_MODEL1",   "KVCAM_MODEL2",
                                 "KVCAM_MODEL3",      "USERCAM_MODEL1", "USERCAM_MODEL2",
                                 "USERCAM_MODEL3",    "USERCAM_MODEL4", "OPENCV_0"};
    const kvcConfigEnum& models = kvGetCameraBaseBinder()->cameraModels();
    ASSERT_EQ(models.nameCount(), 9);
    for (int index = 0; index < 9; ++index)
        EXPECT_STREQ(models.nameAt(index), names[index]);
    // One past the last index gives null, so a caller can find the end of the list without the
    // count.
    EXPECT_EQ(models.nameAt(9), nullptr);
}

TEST_F(kvCameraBaseConfigTest, SavedElementHoldsEveryValueInTableOrder)
{
    std::string saved;
    ASSERT_TRUE(manager().saveConfiguration("", saved));
    EXPECT_EQ(saved, defaultDocument);
}

TEST_F(kvCameraBaseConfigTest, ValuesRoundTripThroughAFile)
{
    kvcCameraParameters& values = parameters();
    values.cameraModel_ = 4;
    values.imageWidth_ = 1280;
    values.imageHeight_ = 720;
    values.principalPointX_ = 639.5;
    values.focalLengthY_ = 1000.125;
    values.distortionA1_ = -0.25;
    values.distortionP2_ = 1e-5;
    values.undistort_ = false;
    // Has to be a copy: values refers to the live record, which is overwritten before the load.
    const kvcCameraParameters written = values;
    const std::wstring file = path(L"camera.xml");
    ASSERT_TRUE(manager().saveConfigurationFile(file, "varnis"));
    EXPECT_NE(readFile("camera.xml").find("<MODELE>USERCAM_MODEL1</MODELE>"), std::string::npos);

    // Replaces the written values, so that the match after the load has to come from the file.
    values = kvcCameraParameters();
    ASSERT_TRUE(manager().loadConfigurationFile(file, "varnis"));
    EXPECT_FALSE(kvcCameraBaseConfig::cameraParametersDiffer(values, written));
    EXPECT_FALSE(values.undistort_);
}

TEST_F(kvCameraBaseConfigTest, ModelNamesAreCheckedOnLoad)
{
    struct kvcCase {
        const char* model;
        bool loads;
        int expected;
    };
    // Names match whatever their case. An unknown name makes the load fail, while an empty element
    // passes; both leave the default, 8.
    const kvcCase cases[] = {
        {"KVCAM_MODEL2", true, 2},
        {"kvcam_model3", true, 3},
        {"RigFit3_High_Dist", true, 0},
        {"OPENCV_1", false, 8},
        {"", true, 8},
    };
    for (const kvcCase& testCase : cases) {
        // 5 is no case's expected result, so a model left over from before the load cannot pass
        // for a loaded or a default one.
        parameters().cameraModel_ = 5;
        const std::string document =
            std::string("<CAMERABASE><MAXX>800</MAXX><MODELE>") + testCase.model + "</MODELE></CAMERABASE>";
        EXPECT_EQ(manager().loadConfiguration(document, ""), testCase.loads) << testCase.model;
        // Every load starts from the defaults.
        EXPECT_EQ(parameters().cameraModel_, testCase.expected) << testCase.model;
    }
}

TEST_F(kvCameraBaseConfigTest, SetValuesFromTextSetsSeveralValues)
{
    kvcCameraBaseConfig& section = *kvGetCameraBaseConfig();
    // The result is false when every pair was taken and true when a name is unknown, the reverse
    // of the load and save calls. A pair ahead of the unknown name still takes effect: MAXX
    // becomes 1024 although BOGUS is refused.
    EXPECT_FALSE(section.setValuesFromText("MAXX;800;MAXY;600"));
    EXPECT_EQ(parameters().imageWidth_, 800);
    EXPECT_EQ(parameters().imageHeight_, 600);
    EXPECT_TRUE(section.setValuesFromText("MAXX;1024;BOGUS;1"));
    EXPECT_EQ(parameters().imageWidth_, 1024);
}

TEST_F(kvCameraBaseConfigTest, RegisteringTwiceKeepsTheFirstSection)
{
    kvcCameraBaseConfig* first = kvGetCameraBaseConfig();
    // The refused call must neither replace nor drop the section, so pointers fetched earlier stay
    // valid.
    EXPECT_FALSE(kvRegisterCameraBaseConfig());
    EXPECT_EQ(kvGetCameraBaseConfig(), first);
    EXPECT_EQ(manager().findSection("CAMERABASE"), first);
}

TEST(kvcCameraBaseConfig, RecordsDifferBeyondTheTolerance)
{
    struct kvcCase {
        const char* what;
        void (*change)(kvcCameraParameters&);
        bool differ;
    };
    // The tolerance for the floating-point values lies between a step of 1e-8, still equal, and
    // one of 2e-8. Model, width and height differ from a step of one. The undistort flag takes no
    // part in the comparison.
    const kvcCase cases[] = {
        {"equal", [](kvcCameraParameters&) {}, false},
        {"PX by 1e-8", [](kvcCameraParameters& p) { p.principalPointX_ += 1e-8; }, false},
        {"PX by 2e-8", [](kvcCameraParameters& p) { p.principalPointX_ += 2e-8; }, true},
        {"P2 by -2e-8", [](kvcCameraParameters& p) { p.distortionP2_ -= 2e-8; }, true},
        {"FY by 1", [](kvcCameraParameters& p) { p.focalLengthY_ += 1; }, true},
        {"model", [](kvcCameraParameters& p) { p.cameraModel_ = 1; }, true},
        {"width", [](kvcCameraParameters& p) { p.imageWidth_ = 641; }, true},
        {"height", [](kvcCameraParameters& p) { p.imageHeight_ = 479; }, true},
        {"undistort only", [](kvcCameraParameters& p) { p.undistort_ = !p.undistort_; }, false},
    };
    kvcCameraParameters base;
    base.cameraModel_ = 8;
    base.imageWidth_ = 640;
    base.imageHeight_ = 480;
    base.principalPointX_ = 0.5;
    base.distortionP2_ = 0.25;
    for (const kvcCase& testCase : cases) {
        kvcCameraParameters changed = base;
        testCase.change(changed);
        EXPECT_EQ(kvcCameraBaseConfig::cameraParametersDiffer(base, changed), testCase.differ) << testCase.what;
        // Swapping the records flips the sign of each difference, so this catches a comparison
        // that forgets the absolute value.
        EXPECT_EQ(kvcCameraBaseConfig::cameraParametersDiffer(changed, base), testCase.differ) << testCase.what;
    }
}

TEST_F(kvCameraBaseConfigTest, CopiedParametersAreTheSame)
{
    kvcCameraBaseConfig other;
    other.cameraParameters_.focalLengthX_ = 1234.5;
    EXPECT_FALSE(kvGetCameraBaseConfig()->hasSameParameters(other));
    // The copy goes from the argument into the registered section: its focal length changes from
    // 900 to 1234.5.
    kvGetCameraBaseConfig()->copyParameters(other);
    EXPECT_TRUE(kvGetCameraBaseConfig()->hasSameParameters(other));
    EXPECT_EQ(parameters().focalLengthX_, 1234.5);
}

TEST(kvcCameraBaseBinder, CountedSoTheLastReleaseDestroysIt)
{
    ASSERT_EQ(kvInitCameraBaseBinder(), 0);
    kvcCameraBaseBinder* binder = kvGetCameraBaseBinder();
    ASSERT_NE(binder, nullptr);
    // The second call only raises the count to two and keeps the same object, so the first release
    // leaves the binder in place and the second destroys it.
    ASSERT_EQ(kvInitCameraBaseBinder(), 0);
    EXPECT_EQ(kvGetCameraBaseBinder(), binder);
    EXPECT_EQ(kvShutdownCameraBaseBinder(), 0);
    EXPECT_EQ(kvGetCameraBaseBinder(), binder);
    EXPECT_EQ(kvShutdownCameraBaseBinder(), 0);
    EXPECT_EQ(kvGetCameraBaseBinder(), nullptr);
    // A release with nothing held still returns 0 and does no harm.
    EXPECT_EQ(kvShutdownCameraBaseBinder(), 0);
    // The entries in declaration order: the base binder's first.
    ASSERT_EQ(kvInitCameraBaseBinder(), 0);
    const std::vector<std::string> names = {"COMMENTS", "MODELE", "MAXX", "MAXY", "PX", "PY",          "FX",
                                            "FY",       "A1",     "A2",   "P1",   "P2", "DEDISTORTION"};
    const auto& entries = kvGetCameraBaseBinder()->entries();
    // Must stop the test on a mismatch, since the loop indexes names by the number of entries.
    ASSERT_EQ(entries.size(), 13u);
    for (std::size_t index = 0; index < entries.size(); ++index)
        EXPECT_EQ(entries[index]->name(), names[index]);
    // Comes after the loop because entries refers into the binder, and brings the count back to
    // zero for later tests.
    kvShutdownCameraBaseBinder();
}

TEST(kvcCameraBaseConfig, RegisterNeedsAConfigurationManager)
{
    // Makes sure of the precondition: a manager left behind by another test would let the
    // registration succeed.
    ASSERT_EQ(kvGetConfigManager(), nullptr);
    EXPECT_FALSE(kvRegisterCameraBaseConfig());
    EXPECT_EQ(kvGetCameraBaseConfig(), nullptr);
}

} // namespace
} // namespace KV
