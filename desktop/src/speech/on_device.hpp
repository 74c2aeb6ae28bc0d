// Whether the speech model a take would decode with is on this device: the
// word the model choice hands to the voice-note queue's send plan.
#pragma once

namespace quorvane::speech {

enum class OnDevice { Installed = 0, Downloading = 1, NotInstalled = 2 };

}  // namespace quorvane::speech
