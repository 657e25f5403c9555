#include "win/dialog.h"
#include "win/message_box.h"
#include "win/byte_text.h"
#include "win/sync.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>

TEST(AppName, IsTheModuleBaseName) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Tools\\Quorvelline.exe", "Quorvelline"},
        {"D:\\Quorvelline.exe", "Quorvelline"},
        {"\\\\srv\\share\\q.v.exe", "q.v"},
        {"C:\\dir.with.dots\\tool", "tool"},
        {"Quorvelline.exe", "Quorvelline"},
        {"C:\\Tools\\"
         "\xE5\x5C"
         ".exe",
         "\xE5\x5C"},  // "錦.exe": E5 5C is one character
    };
    for (const Case& c : cases) EXPECT_EQ(AppNameFromModulePath(c.path), c.name) << c.path;
}

// "錦" in code page 936 is E5 5C: its second byte is the byte of the backslash.
const std::string kJin = "\xE5\x5C";

TEST(PathText, DoubledBackslashesAreReducedInOnePass) {
    ASSERT_EQ(GetACP(), 936u) << "the tests run with the ANSI code page 936";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\Tools\\\\scandir.txt", "C:\\Tools\\scandir.txt"},
        {"a\\\\\\b", "a\\\\b"},
        {"a\\\\\\\\b", "a\\\\b"},
        {"\\\\srv\\share\\", "\\srv\\share\\"},
        {"D:\\", "D:\\"},
        {"", ""},
        // The second byte of a character is no backslash of a pair.
        {"D:\\" + kJin + "\\*", "D:\\" + kJin + "\\*"},
        {"D:\\" + kJin + "\\\\x", "D:\\" + kJin + "\\x"},
        {"\xE5", "\xE5"},  // a lead byte at the end stands alone
    };
    for (const Case& c : cases) EXPECT_EQ(ReduceDoubledBackslashes(c.in), c.out) << c.in;
}

TEST(PathText, LastBackslashIsACharacterOfItsOwn) {
    struct Case {
        std::string path;
        size_t at;
    } cases[] = {
        {"C:\\Tools\\Quorvelline.exe", 8}, {"Quorvelline.exe", std::string::npos}, {"C:\\" + kJin, 2},
        {"C:\\" + kJin + "\\", 5},         {kJin + "x", std::string::npos},
    };
    for (const Case& c : cases) EXPECT_EQ(FindLastBackslash(c.path), c.at) << c.path;
}

TEST(ByteText, CaseIsIgnoredOnlyForSingleByteLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"D:\\Web\\Site.MDB", "d:\\web\\site.mdb", true},
        {"D:\\" + kJin + "\\A.mdb", "d:\\" + kJin + "\\a.MDB", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"", "", true},
        // Second bytes 0x41 and 0x61 belong to two different characters, not to one letter.
        {"\x81\x41", "\x81\x61", false},
        {"\x81\x41x", "\x81\x41X", true},
    };
    for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

namespace {
struct Handlers {
    int last = 0;
    void First() { last = 1; }
    void Second() { last = 2; }
    void Changed(NMHDR*, LRESULT* result) { *result = 7; }
};
}  // namespace

TEST(Dispatch, RoutesByIdAndCodeAndReportsUnhandled) {
    static const CommandEntry<Handlers> commands[] = {
        {1001, &Handlers::First},
        {1009, &Handlers::Second},
    };
    static const NotifyEntry<Handlers> notifications[] = {
        {1000, LVN_ITEMCHANGED, &Handlers::Changed},
    };
    Handlers h;
    EXPECT_TRUE(DispatchCommand(&h, commands, 1009));
    EXPECT_EQ(h.last, 2);
    EXPECT_TRUE(DispatchCommand(&h, commands, 1001));
    EXPECT_EQ(h.last, 1);
    EXPECT_FALSE(DispatchCommand(&h, commands, 1002));

    NMHDR header{};
    header.idFrom = 1000;
    header.code = LVN_ITEMCHANGING;
    LRESULT result = -1;
    EXPECT_FALSE(DispatchNotify(&h, notifications, &header, &result));
    EXPECT_EQ(result, -1);
    header.code = LVN_ITEMCHANGED;
    EXPECT_TRUE(DispatchNotify(&h, notifications, &header, &result));
    EXPECT_EQ(result, 7);
}

namespace {
// The hand-over the jobs use: the starter waits on the event until the worker has its copy.
struct HandOver {
    int value;
    CEvent* started;
    CCriticalSection* lock;
    std::atomic<int>* copied;
    CEvent* done;
};

UINT Worker(void* param) {
    HandOver* job = static_cast<HandOver*>(param);
    int value = job->value;
    CEvent* done = job->done;
    std::atomic<int>* copied = job->copied;
    {
        CSingleLock hold(*job->lock);
        copied->store(value);
    }
    job->started->SetEvent();  // job is the starter's; not touched after this
    done->SetEvent();
    return 0;
}
}  // namespace

TEST(Thread, WorkerReceivesItsRecordThroughTheHandOver) {
    CEvent started, done;
    CCriticalSection lock;
    std::atomic<int> copied{0};
    {
        HandOver job{42, &started, &lock, &copied, &done};
        ASSERT_TRUE(BeginThread(Worker, &job));
        ASSERT_TRUE(started.Wait(10000));
    }
    ASSERT_TRUE(done.Wait(10000));
    EXPECT_EQ(copied.load(), 42);
}

namespace {
UINT Throws(void* param) {
    static_cast<CEvent*>(param)->SetEvent();
    throw std::runtime_error("worker failed");
}
}  // namespace

TEST(Thread, AnExceptionEndsOnlyItsWorker) {
    CEvent reached;
    ASSERT_TRUE(BeginThread(Throws, &reached));
    ASSERT_TRUE(reached.Wait(10000));
    Sleep(100);  // the process would be gone had the exception left the thread
    SUCCEED();
}

TEST(Event, IsManualResetAndStartsClear) {
    CEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.SetEvent();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));  // stays signalled
    event.ResetEvent();
    EXPECT_FALSE(event.Wait(0));
}
