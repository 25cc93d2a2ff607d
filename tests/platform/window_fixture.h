#pragma once
// A test with its own QApplication that checks, at its end, that every window and timer it made is
// gone once the deferred deletions have run.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/window.h"
#include "tests/support/qt_app.h"

class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { app_ = vztest::MakeTestApplication(); }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(LiveWindowCount(), 0u);
    EXPECT_EQ(LiveTimerCount(), 0u);
    app_.reset();
  }
  std::unique_ptr<QApplication> app_;
};
