/*
 * Checks that a TMessageCapture collects ShowMessage text while it lives and gives the earlier
 * sink back when destroyed, and that with a null sink ShowMessage does nothing.
 */
#include "numerics/Messages.h"

#include <gtest/gtest.h>

namespace sarvenna {
namespace {

TEST(MessagesTest, CaptureCollectsAndRestoresTheOuterSink) {
  std::vector<std::string> outer;
  SetMessageSink([&](const std::string& message) { outer.push_back(message); });
  {
    TMessageCapture capture;
    ShowMessage("inner");
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"inner"});
  }
  ShowMessage("outer");
  EXPECT_EQ(outer, std::vector<std::string>{"outer"});
  SetMessageSink(nullptr);
  ShowMessage("dropped");  // no sink: nothing happens
  EXPECT_EQ(outer.size(), 1u);
}

}  // namespace
}  // namespace sarvenna
