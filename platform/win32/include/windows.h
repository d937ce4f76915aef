// The Windows API as the programs see it: every DLL's header of the layer.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "kernel32.h"
#include "advapi32.h"
#include "user32.h"
#include "shell32.h"
