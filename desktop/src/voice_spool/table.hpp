// Where a voice-note transcription goes, from the take's route, the
// request, the account and the on-device model. Pure.
#pragma once

#include "speech/on_device.hpp"

namespace quorvane::voice_spool::table {

enum class Step {
    DecodeOnDevice,
    ModelDownloading,  // kept with "modelDownloading"
    ResolveModel,      // no on-device model yet: resolve one
    SignInOrModel,     // kept with "signInOrModel"
    Upload,
    UploadUnasked,  // the upload's precheck refuses it
};

struct Plan {
    // The row is to be moved to the device (and read again) first.
    bool to_device = false;
    Step step = Step::DecodeOnDevice;
    friend bool operator==(const Plan&, const Plan&) = default;
};

// `go_device`: the request did not ask for the service, or the user
// declined sending audio. `signed_in` matters only for a cloud-routed take
// the user did not keep on the device.
Plan send_plan(bool route_cloud, bool go_device, bool signed_in, bool consent_given,
               speech::OnDevice model_state);

}  // namespace quorvane::voice_spool::table
