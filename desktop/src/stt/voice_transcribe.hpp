// "voice_transcribe": one waiting voice note to text, on this device or by
// the service, keeping the take's retry marks current for the queue. The
// take is claimed for the whole call, so a second call for it is refused.
#pragma once

#include "dispatch/answer.hpp"
#include "dispatch/invocation.hpp"

namespace quorvane::stt {

dispatch::Answer voice_transcribe(dispatch::Invocation& call);

}  // namespace quorvane::stt
