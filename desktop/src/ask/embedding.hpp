// The question pipeline's hooks on the notebook's writes live on AskState.
#pragma once

#include "ask/ask_state.hpp"
