#pragma once
#include "app/prod/win32/running/low/Low.h"
#include "app/prod/win32/running/mid/res/Table.h"
# include <app/prod/win32/running/high/High.h>
