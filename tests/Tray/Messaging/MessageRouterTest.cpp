// The router between the window's endpoint and the host's handlers: each
// message is read once and its handler gets the message; the host's own
// requests reach the handlers without bytes; filters and refusing handlers
// answer other instances and the host alike.

#include "Tray/Messaging/MessageRouter.h"

#include <gtest/gtest.h>

#include <vector>

#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/InstanceMessaging.h"

namespace zm::ipc {
namespace {

class MessageRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Open([this](std::uint32_t sender, const CopyData& data) {
      return router_.OnCopyData(sender, data);
    }));
    ASSERT_TRUE(sender_.Open([](std::uint32_t, const CopyData&) -> std::intptr_t { return 0; }));
    router_.SetHandler(1, L"sync", [this](const protocol_v1::Message& message) {
      received_.push_back(&message);
      texts_.push_back(message.ToString());
      return answer_;
    });
  }

  // True when the window's handler answered 1.
  bool SendFromAnotherInstance(const BaseMessage& message) {
    return SendMessage(message, window_.Id(), sender_.Id());
  }

  static protocol_v1::Message& Fill(protocol_v1::Message& message) {
    message.type = L"sync";
    message.key = L"sorvo";
    message.root = L"/games/sorvo";
    message.locUid = L"AB";
    message.install_timeout = 7200;
    message.check_timeout = 14400;
    message.first_check_timeout = 450;
    message.pid = 4321;
    message.mode = 3;
    message.title = L"Sorvo";
    message.upgraded = true;
    return message;
  }

  MessageRouter router_;
  CopyDataEndpoint window_;
  CopyDataEndpoint sender_;
  bool answer_ = true;
  std::vector<const protocol_v1::Message*> received_;
  std::vector<String> texts_;
};

TEST_F(MessageRouterTest, AMessageOfAnotherInstanceReachesItsHandlerOnceWithAllItsFields) {
  protocol_v1::Message sent;
  EXPECT_TRUE(SendFromAnotherInstance(Fill(sent)));
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], sent.ToString());
  // The handler's refusal is the sender's answer.
  answer_ = false;
  EXPECT_FALSE(SendFromAnotherInstance(sent));
  EXPECT_EQ(texts_.size(), 2u);
}

TEST_F(MessageRouterTest, TheHostsOwnRequestIsHandedOverWithoutBytes) {
  protocol_v1::Message own;
  Fill(own);
  EXPECT_TRUE(router_.HandleOwn(own));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], &own);

  // A type too long for the envelope has no bytes at all, yet it is handled.
  protocol_v1::Message unsendable;
  Fill(unsendable).type = String(70, L'x');
  router_.SetHandler(1, unsendable.type, [](const protocol_v1::Message&) { return true; });
  EXPECT_FALSE(SendFromAnotherInstance(unsendable));
  EXPECT_TRUE(router_.HandleOwn(unsendable));
  // Without a handler for its type it is not.
  Fill(unsendable).type = L"hello";
  EXPECT_FALSE(router_.HandleOwn(unsendable));
}

TEST_F(MessageRouterTest, ARejectedSenderStaysRejectedOnEveryPath) {
  struct Case {
    const char* name;
    bool filtered;
    bool handlerAnswer;
    bool answer;
    std::size_t handled;
  };
  const Case cases[] = {
      {"accepted", false, true, true, 1},
      {"refused by its handler", false, false, false, 1},
      // Held back counts as handled: the sender has nothing to retry.
      {"held back by a filter", true, true, true, 0},
  };
  int filterCalls = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    answer_ = test.handlerAnswer;
    router_.RemoveFilter(L"hold");
    if (test.filtered) {
      router_.SetFilter(L"hold", [&](const BaseMessage& message) {
        ++filterCalls;
        return message.type != L"sync";
      });
    }
    protocol_v1::Message message;
    Fill(message);
    for (const bool own : {false, true}) {
      received_.clear();
      filterCalls = 0;
      EXPECT_EQ(own ? router_.HandleOwn(message) : SendFromAnotherInstance(message), test.answer) << own;
      EXPECT_EQ(received_.size(), test.handled) << own;
      EXPECT_EQ(filterCalls, test.filtered ? 1 : 0) << own;
    }
  }
}

}  // namespace
}  // namespace zm::ipc
