#pragma once
// The one kind of event-log entry the program writes: an error event 60001 from the source
// "Quorvelline" whose meaning travels in three insertion strings.

#include <string>

inline constexpr char kEventSourceName[] = "Quorvelline";
inline constexpr unsigned long kErrorEventId = 60001;

// Writes one error event with the insertion strings origin, message, detail (empty ones
// included). Reports no failure: when the source cannot be opened twice, nothing is written.
void ReportErrorEvent(const std::string& origin, const std::string& message, const std::string& detail);

// The event-log calls, so tests can see what reaches them (Wine's event log is a stub).
struct EventLogApi {
    void* (*registerEventSource)(const char* server, const char* source);
    int (*reportEvent)(void* handle, unsigned short type, unsigned short category, unsigned long eventId, void* userSid,
                       unsigned short stringCount, unsigned long dataSize, const char** strings, void* data);
    int (*deregisterEventSource)(void* handle);
};
const EventLogApi& RealEventLogApi();

void ReportErrorEvent(const EventLogApi& api, const std::string& origin, const std::string& message,
                      const std::string& detail);
