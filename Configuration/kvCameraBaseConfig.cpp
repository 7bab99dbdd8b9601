// The camera base binder, its section and the comparison of camera parameter records.
#include "Configuration/kvCameraBaseConfig.h"

#include "Configuration/kvConfigManager.h"

#include <new>

namespace KV {

namespace {

// Two records within this of each other, the bound included, count as equal.
constexpr double parameterTolerance = 1e-8;

// kvcCameraBaseConfig's constructor reads this pointer as it stands, so kvInitCameraBaseBinder has
// to run before a section is made if the section is to get a binder.
kvcCameraBaseBinder* theCameraBaseBinder = nullptr;
int cameraBaseBinderCount = 0;
// Set once the manager has accepted a section and cleared by that section's destructor; this
// pointer does not own it.
kvcCameraBaseConfig* theCameraBaseConfig = nullptr;

// The position is the number kept in cameraModel_: addName counts from 0, so "RIGFIT3_HIGH_DIST"
// is 0 and "OPENCV_0" is 8. Reordering would give stored indices another meaning. Names must be
// upper case because indexOf looks up the upper-case form.
const char* const cameraModelNames[] = {"RIGFIT3_HIGH_DIST", "KVCAM_MODEL1",   "KVCAM_MODEL2",
                                        "KVCAM_MODEL3",      "USERCAM_MODEL1", "USERCAM_MODEL2",
                                        "USERCAM_MODEL3",    "USERCAM_MODEL4", "OPENCV_0"};

struct kvcIntField {
    const char* name;
    int kvcCameraParameters::*field;
    int defaultValue;
};

// The member pointer lets one table serve three loops: defaults, binding and
// cameraParametersDiffer. A real added to the table is compared as well.
struct kvcDoubleField {
    const char* name;
    double kvcCameraParameters::*field;
    double defaultValue;
};

// In the order of the value elements inside "CAMERABASE".
const kvcIntField intFields[] = {
    {"MAXX", &kvcCameraParameters::imageWidth_, 640},
    {"MAXY", &kvcCameraParameters::imageHeight_, 480},
};

// The default principal point (320, 240) is the middle of the default 640 by 480 image, so these
// two belong with the defaults of MAXX and MAXY.
const kvcDoubleField doubleFields[] = {
    {"PX", &kvcCameraParameters::principalPointX_, 320.0}, {"PY", &kvcCameraParameters::principalPointY_, 240.0},
    {"FX", &kvcCameraParameters::focalLengthX_, 900.0},    {"FY", &kvcCameraParameters::focalLengthY_, 900.0},
    {"A1", &kvcCameraParameters::distortionA1_, 0.0},      {"A2", &kvcCameraParameters::distortionA2_, 0.0},
    {"P1", &kvcCameraParameters::distortionP1_, 0.0},      {"P2", &kvcCameraParameters::distortionP2_, 0.0},
};

// A named constant because setDefault takes an address.
constexpr bool undistortDefault = true;

bool differs(double first, double second)
{
    // With 1.0 and 1.00000002 the first test sees 1.00000001 > 1.0 and reports a difference; with
    // 1.0 and 1.000000005 neither test holds.
    return second - parameterTolerance > first || second + parameterTolerance < first;
}

} // namespace

// ---- Binder

kvcCameraBaseBinder::kvcCameraBaseBinder()
{
    // Names come before declareDefaults, which looks up "OPENCV_0" among them.
    fillCameraModels();
}

kvcCameraBaseBinder::~kvcCameraBaseBinder() = default;

void kvcCameraBaseBinder::fillCameraModels()
{
    // A repeated call changes nothing, since addName refuses names it already has.
    for (const char* name : cameraModelNames)
        cameraModels_.addName(name);
}

bool kvcCameraBaseBinder::declareDefaults()
{
    kvcConfigBinder::declareDefaults();
    // Null storage declares name, type and default alone; bindEntries supplies the fields later
    // under the same names and types. A different type there would make declareEntry return null.
    if (kvcConfigEntry* model = bindCameraModel(nullptr, &cameraModels_)) {
        const int defaultModel = cameraModels_.indexOf("OPENCV_0");
        model->setDefault(&defaultModel);
    }
    for (const kvcIntField& field : intFields)
        if (kvcConfigEntry* entry = declareEntry(field.name, kvConfigTypeInt, nullptr))
            entry->setDefault(&field.defaultValue);
    for (const kvcDoubleField& field : doubleFields)
        if (kvcConfigEntry* entry = declareEntry(field.name, kvConfigTypeDouble, nullptr))
            entry->setDefault(&field.defaultValue);
    if (kvcConfigEntry* entry = declareEntry("DEDISTORTION", kvConfigTypeBool, nullptr))
        entry->setDefault(&undistortDefault);
    return true;
}

bool kvcCameraBaseBinder::bindEntries(kvcConfigSection& section)
{
    kvcConfigBinder::bindEntries(section);
    // The binder is shared, so after this call its entries point into this section and no longer
    // into the one bound before.
    kvcCameraParameters* fields = &static_cast<kvcCameraBaseConfig&>(section).cameraParameters_;
    bindCameraModel(&fields->cameraModel_, &cameraModels_);
    // Same order as in declareDefaults, which lets findEntry hit with its first guess. Rebinding
    // leaves the defaults in place.
    for (const kvcIntField& field : intFields)
        declareEntry(field.name, kvConfigTypeInt, &(fields->*field.field));
    for (const kvcDoubleField& field : doubleFields)
        declareEntry(field.name, kvConfigTypeDouble, &(fields->*field.field));
    declareEntry("DEDISTORTION", kvConfigTypeBool, &fields->undistort_);
    return true;
}

int kvInitCameraBaseBinder()
{
    if (theCameraBaseBinder == nullptr) {
        theCameraBaseBinder = new (std::nothrow) kvcCameraBaseBinder();
        if (theCameraBaseBinder == nullptr)
            return -6;
        // The virtual call is made after construction, when it reaches the camera version.
        kvcConfigBinder* binder = theCameraBaseBinder;
        binder->declareDefaults();
    }
    ++cameraBaseBinderCount;
    return 0;
}

int kvShutdownCameraBaseBinder()
{
    if (theCameraBaseBinder == nullptr)
        return 0;
    // After two inits the first release takes the count from 2 to 1 and keeps the binder; the
    // second deletes it. Extra releases end at the null test above.
    if (--cameraBaseBinderCount > 0)
        return 0;
    delete theCameraBaseBinder;
    theCameraBaseBinder = nullptr;
    cameraBaseBinderCount = 0;
    return 0;
}

kvcCameraBaseBinder* kvGetCameraBaseBinder()
{
    return theCameraBaseBinder;
}

// ---- Section

kvcCameraBaseConfig::kvcCameraBaseConfig()
    : kvcConfigSection("CAMERABASE", "")
{
    // binder_ has to be set before attachBinder is called.
    binder_ = kvGetCameraBaseBinder();
    attachBinder();
}

kvcCameraBaseConfig::~kvcCameraBaseConfig()
{
    // A section that was not registered, or was refused, leaves the registered one's pointer
    // alone.
    if (theCameraBaseConfig == this)
        theCameraBaseConfig = nullptr;
}

bool kvcCameraBaseConfig::cameraParametersDiffer(const kvcCameraParameters& first, const kvcCameraParameters& second)
{
    if (first.cameraModel_ != second.cameraModel_ || first.imageWidth_ != second.imageWidth_ ||
        first.imageHeight_ != second.imageHeight_)
        return true;
    for (const kvcDoubleField& field : doubleFields)
        if (differs(first.*field.field, second.*field.field))
            return true;
    return false;
}

void kvcCameraBaseConfig::copyCameraParameters(kvcCameraParameters& destination, const kvcCameraParameters& source)
{
    // Copies the whole record, undistort_ included, although the comparison ignores that flag.
    destination = source;
}

bool kvcCameraBaseConfig::hasSameParameters(const kvcCameraBaseConfig& other) const
{
    return !cameraParametersDiffer(cameraParameters_, other.cameraParameters_);
}

void kvcCameraBaseConfig::copyParameters(const kvcCameraBaseConfig& other)
{
    copyCameraParameters(cameraParameters_, other.cameraParameters_);
}

bool kvRegisterCameraBaseConfig()
{
    kvcConfigManager* manager = kvGetConfigManager();
    if (manager == nullptr)
        return false;
    kvcCameraBaseConfig* section = new (std::nothrow) kvcCameraBaseConfig();
    if (section == nullptr)
        return false;
    if (!manager->addSection(section)) {
        // Nobody would own it: a refused section does not stay behind.
        delete section;
        return false;
    }
    // Published after the manager's acceptance, so kvGetCameraBaseConfig does not hand out a
    // refused section.
    theCameraBaseConfig = section;
    return true;
}

kvcCameraBaseConfig* kvGetCameraBaseConfig()
{
    return theCameraBaseConfig;
}

} // namespace KV
