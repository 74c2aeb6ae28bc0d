/*
 * Chooses the next step by testing conditions in a fixed order, the first match deciding. Sign-in
 * and consent are looked at only once the device route and go_device are ruled out.
 */
#include "voice_spool/table.hpp"

namespace quorvane::voice_spool::table {

namespace {

Step model_step(speech::OnDevice state) {
    switch (state) {
        case speech::OnDevice::Installed:
            return Step::DecodeOnDevice;
        case speech::OnDevice::Downloading:
            return Step::ModelDownloading;
        case speech::OnDevice::NotInstalled:
            break;
    }
    return Step::ResolveModel;
}

}  // namespace

Plan send_plan(bool route_cloud, bool go_device, bool signed_in, bool consent_given,
               speech::OnDevice model_state) {
    if (!route_cloud) return {false, model_step(model_state)};
    if (go_device) return {true, model_step(model_state)};
    if (signed_in) return {false, consent_given ? Step::Upload : Step::UploadUnasked};
    // Signed out, a model that is installed or downloading is preferred to asking the user to sign
    // in.
    if (model_state != speech::OnDevice::NotInstalled) return {false, model_step(model_state)};
    return {false, consent_given ? Step::SignInOrModel : Step::UploadUnasked};
}

}  // namespace quorvane::voice_spool::table
