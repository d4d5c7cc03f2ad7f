#pragma once

// The values phones and cameras exchange with the show live in the model, where the
// relay's camera links read them too.

#include "model/cameras/cam_values.h"
