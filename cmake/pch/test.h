// Test programs: the standard library and GoogleTest/GoogleMock.
#pragma once
#include "std.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
