#include "platform/time_text.h"

#include <ctime>

std::string FormatTime(const char* format, const int64_t* time) {
    if (!format || !time) return std::string();
    __time64_t value = *time;
    struct tm local {};
    if (_localtime64_s(&local, &value) != 0) return std::string();
    char buffer[kTimeTextBuffer];
    size_t length = strftime(buffer, sizeof buffer, format, &local);
    if (length == 0) return std::string();
    return std::string(buffer, length);
}
