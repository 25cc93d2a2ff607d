#pragma once
#include "app/prod/win32/running/low/Low.h"
#include "app/prod/win32/running/mid/Mid.h"
#include "app/prod/win32/running/other/Other.h"
