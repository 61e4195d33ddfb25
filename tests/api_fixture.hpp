#pragma once
// A test of the API over loopback against a fresh server, signed in as the administrator; the
// clock is put back after each test.
#include <gtest/gtest.h>

#include <string>

#include "common/clock.hpp"
#include "support.hpp"

namespace plovex::test {

class ApiTest : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();

    void TearDown() override { set_clock({}); }

    HttpResult post(const std::string& path, const Record& body) const {
        return server.post(path, body, {bearer(admin)});
    }
    // The reply of a request that must succeed.
    Record ok(const std::string& path, const Record& body) const {
        auto reply = post(path, body);
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    Record get(const std::string& path) const {
        auto reply = server.get(path, {bearer(admin)});
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        return reply.json();
    }
    // Moves the clock to 06:00 UTC (11:30 in India) of a day and signs in again, since sessions last
    // seven days from sign-in.
    void on(int year, int month, int day) {
        TimePoint moment = utc_time(year, month, day, 6);
        set_clock([moment] { return moment; });
        admin = server.admin_token();
    }
};

}  // namespace plovex::test
