// The camera base section "CAMERABASE": the core's default camera description (model, image
// size, principal point, focal lengths, distortion, undistortion), bound by one process-wide
// binder.
#pragma once

#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigSection.h"

namespace KV {

class kvcCameraParameters {
public:
    int cameraModel_ = 0; // index among the camera model names
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    double principalPointX_ = 0;
    double principalPointY_ = 0;
    double focalLengthX_ = 0;
    double focalLengthY_ = 0;
    double distortionA1_ = 0;
    double distortionA2_ = 0;
    double distortionP1_ = 0;
    double distortionP2_ = 0;
    bool undistort_ = false;
};

class kvcCameraBaseBinder : public kvcConfigBinder {
public:
    // Holds "COMMENTS" and the camera model names; the camera entries come with declareDefaults.
    kvcCameraBaseBinder();

    bool declareDefaults() override;
    ~kvcCameraBaseBinder() override;
    // section must be a kvcCameraBaseConfig.
    bool bindEntries(kvcConfigSection& section) override;

    void fillCameraModels();
    const kvcConfigEnum& cameraModels() const { return cameraModels_; }

private:
    kvcConfigEnum cameraModels_;
};

class kvcCameraBaseConfig : public kvcConfigSection {
public:
    // Bound to the process-wide camera base binder; the fields hold its defaults from here on.
    kvcCameraBaseConfig();
    ~kvcCameraBaseConfig() override;

    // True when the records differ: model or image size unequal, or a real more than 1e-8 apart;
    // the undistort flag takes no part.
    static bool cameraParametersDiffer(const kvcCameraParameters& first, const kvcCameraParameters& second);
    static void copyCameraParameters(kvcCameraParameters& destination, const kvcCameraParameters& source);
    bool hasSameParameters(const kvcCameraBaseConfig& other) const;
    void copyParameters(const kvcCameraBaseConfig& other);

    kvcCameraParameters cameraParameters_;
};

// The process-wide binder, counted: 0, or -6 when it cannot be made; a release is always 0.
int kvInitCameraBaseBinder();
int kvShutdownCameraBaseBinder();
kvcCameraBaseBinder* kvGetCameraBaseBinder();

// Makes the section and registers it with the configuration manager; false (and no section) when
// there is no manager or it refuses the name.
bool kvRegisterCameraBaseConfig();
// The registered camera base section, or null.
kvcCameraBaseConfig* kvGetCameraBaseConfig();

} // namespace KV
