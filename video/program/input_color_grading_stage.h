#pragma once

// The renderers' grading stage lives with the rest of picture processing.
#include "video/picture/input_color_grading_stage.h"
