// What the robustness tests share: files, and the outcome of an import.
#ifndef XPMFLT_TESTS_ROBUSTNESS_ROBUSTNESS_SUPPORT_H
#define XPMFLT_TESTS_ROBUSTNESS_ROBUSTNESS_SUPPORT_H

#include "test_host.h"
#include "whole_file.h"

#include <cstdint>
#include <string>

inline std::string ImportFixture(const std::string& name) {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/import/" + name);
}

inline std::string HostileFixture(const std::string& name) {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/hostile/" + name);
}

// The error a message left: 0 when it succeeded.
inline std::int32_t ErrorOf(const TestHost& host, std::int32_t result) {
    return result == 1 ? 0 : host.clip.GetErrorNo();
}

// A text for the gtest messages: a fuzz target's violation, or "".
inline const char* Said(const char* violation) {
    return violation != nullptr ? violation : "";
}

#endif
