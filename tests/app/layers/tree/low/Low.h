#pragma once
#include <string>

#include "app/prod/win32/running/low/LowToo.h"
#include "app/prod/win32/running/mid/Mid.h"
