#include "scan/jet4_file.h"

#include "scan/jet4_signature.h"
#include "win/file.h"

#include <cstring>

int IsJet4Database(const char* path) {
    if (path == nullptr || std::strlen(path) < 6) return 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::modeNoTruncate))
        return 0;
    try {
        file.SeekToBegin();
        const uint64_t length = file.GetLength();
        if (length <= kMinimumDatabaseBytes) return 0;
        unsigned char header[kHeaderReadBytes];
        const unsigned got = file.Read(header, sizeof header);
        return IsJet4Header(length, header, got) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
