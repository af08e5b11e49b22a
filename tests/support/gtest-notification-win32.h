// Included before every GoogleTest source and test in the Windows builds.
// Their runtime uses the system's threads directly (mingw-w64's win32
// thread model) and has no std::mutex or std::condition_variable, which
// GoogleTest's own Notification is made of; this one is a Windows event
// (gtest-notification-win32.cpp, so that no test sees <windows.h>).
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* Event;
};

}  // namespace testing::internal
