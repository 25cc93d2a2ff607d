#pragma once
#include "base/utStr.h"
#include "../high/High.h"
