#include "platform/event_log.h"

#include <windows.h>

namespace {
void* RegisterSource(const char* server, const char* source) { return RegisterEventSourceA(server, source); }

int Report(void* handle, unsigned short type, unsigned short category, unsigned long eventId, void* userSid,
           unsigned short stringCount, unsigned long dataSize, const char** strings, void* data) {
    return ReportEventA(handle, type, category, eventId, userSid, stringCount, dataSize, strings, data);
}

int DeregisterSource(void* handle) { return DeregisterEventSource(handle); }
}  // namespace

const EventLogApi& RealEventLogApi() {
    static const EventLogApi api{RegisterSource, Report, DeregisterSource};
    return api;
}

void ReportErrorEvent(const EventLogApi& api, const std::string& origin, const std::string& message,
                      const std::string& detail) {
    void* source = api.registerEventSource(nullptr, kEventSourceName);
    if (!source) source = api.registerEventSource(nullptr, kEventSourceName);
    if (!source) return;
    const char* strings[] = {origin.c_str(), message.c_str(), detail.c_str()};
    api.reportEvent(source, EVENTLOG_ERROR_TYPE, 0, kErrorEventId, nullptr, 3, 0, strings, nullptr);
    // Reports are rare (one failure case); the source is not kept open between them.
    api.deregisterEventSource(source);
}

void ReportErrorEvent(const std::string& origin, const std::string& message, const std::string& detail) {
    ReportErrorEvent(RealEventLogApi(), origin, message, detail);
}
