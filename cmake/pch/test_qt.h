// Test programs of the Qt program: its heavy headers and GoogleTest/GoogleMock.
#pragma once
#include "qt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
