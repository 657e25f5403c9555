#include "platform/event_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct Log {
    int registerFailures = 0;  // how many opens fail before one succeeds
    int registerCalls = 0;
    int deregisterCalls = 0;
    std::vector<std::string> sources;
    struct Event {
        unsigned short type, category;
        unsigned long id;
        void* sid;
        unsigned long dataSize;
        void* data;
        std::vector<std::string> strings;
    };
    std::vector<Event> events;
} g_log;

int g_handle;

void* FakeRegister(const char* server, const char* source) {
    EXPECT_EQ(server, nullptr);  // the local computer
    ++g_log.registerCalls;
    g_log.sources.push_back(source);
    if (g_log.registerFailures > 0) {
        --g_log.registerFailures;
        return nullptr;
    }
    return &g_handle;
}

int FakeReport(void* handle, unsigned short type, unsigned short category, unsigned long id, void* sid,
               unsigned short count, unsigned long dataSize, const char** strings, void* data) {
    EXPECT_EQ(handle, &g_handle);
    g_log.events.push_back(
        {type, category, id, sid, dataSize, data, std::vector<std::string>(strings, strings + count)});
    return 1;
}

int FakeDeregister(void* handle) {
    EXPECT_EQ(handle, &g_handle);
    ++g_log.deregisterCalls;
    return 1;
}

const EventLogApi kFake{FakeRegister, FakeReport, FakeDeregister};
}  // namespace

TEST(ReportErrorEvent, WritesOneErrorEventWithThreeStringsInOrder) {
    g_log = {};
    ReportErrorEvent(kFake, "origin", "message", "");
    EXPECT_EQ(g_log.sources, std::vector<std::string>{"Quorvelline"});
    ASSERT_EQ(g_log.events.size(), 1u);
    const auto& event = g_log.events[0];
    EXPECT_EQ(event.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(event.category, 0);
    EXPECT_EQ(event.id, 60001u);
    EXPECT_EQ(event.sid, nullptr);
    EXPECT_EQ(event.dataSize, 0u);
    EXPECT_EQ(event.data, nullptr);
    EXPECT_EQ(event.strings, (std::vector<std::string>{"origin", "message", ""}));
    EXPECT_EQ(g_log.deregisterCalls, 1);
}

TEST(ReportErrorEvent, OpensTheSourceAtMostTwice) {
    struct Case {
        int failures;
        int opens;
        size_t events;
    } cases[] = {{1, 2, 1}, {2, 2, 0}, {5, 2, 0}};
    for (const Case& c : cases) {
        g_log = {};
        g_log.registerFailures = c.failures;
        ReportErrorEvent(kFake, "a", "b", "c");
        EXPECT_EQ(g_log.registerCalls, c.opens) << c.failures;
        EXPECT_EQ(g_log.events.size(), c.events) << c.failures;
        EXPECT_EQ(g_log.deregisterCalls, static_cast<int>(c.events)) << c.failures;
    }
}
