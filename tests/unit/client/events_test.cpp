/*
 * Checks that a client event reports the kind it was made with: startup and shutdown through make,
 * and websocket text from a string, whose text stays unchanged.
 */
#include <string>

#include <gtest/gtest.h>

#include <velto_client/events.hpp>

namespace events_test {

namespace {

TEST(ClientEvents, VariantsInOrder) {
  using velto_client::events::Event;
  EXPECT_EQ(Event::make<Event::Kind::Startup>().kind(), Event::Kind::Startup);
  EXPECT_EQ(Event::make<Event::Kind::Shutdown>().kind(), Event::Kind::Shutdown);
  const Event text(std::string(R"({"eventType":"systemStateChanged"})"));
  // ASSERT ends the test on a wrong kind, before std::get reads the text.
  ASSERT_EQ(text.kind(), Event::Kind::WebsocketText);
  EXPECT_EQ(std::get<std::string>(text.value), R"({"eventType":"systemStateChanged"})");
}

}  // namespace

}  // namespace events_test
