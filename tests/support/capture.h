#ifndef VORLIX_TESTS_SUPPORT_CAPTURE_H
#define VORLIX_TESTS_SUPPORT_CAPTURE_H
#include <string>

#include <gtest/gtest.h>

// Standard output of the code under test (one wrapper for gtest's internal API).
inline void captureStdout() { testing::internal::CaptureStdout(); }
inline std::string capturedStdout() { return testing::internal::GetCapturedStdout(); }
inline void captureStderr() { testing::internal::CaptureStderr(); }
inline std::string capturedStderr() { return testing::internal::GetCapturedStderr(); }

#endif  // VORLIX_TESTS_SUPPORT_CAPTURE_H
