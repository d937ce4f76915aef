// The golden module's own header, which its generated unit includes first.
#pragma once

#include "golden.h"
#include "golden_classes_impl.h"
