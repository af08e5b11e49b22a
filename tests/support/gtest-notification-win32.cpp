/*
 * Notify latches a manual-reset event that nothing here resets, so waits begun before or after it
 * both return.
 */
#include <windows.h>

#include "tests/support/gtest-notification-win32.h"

namespace testing::internal {

Notification::Notification() : Event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Notification::~Notification() { ::CloseHandle(Event); }

void Notification::Notify() { ::SetEvent(Event); }

void Notification::WaitForNotification() { ::WaitForSingleObject(Event, INFINITE); }

}  // namespace testing::internal
