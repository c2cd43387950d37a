#pragma once

#include <string>

#include <gtest/gtest.h>

namespace calvedo::testing {

// Whether the two tools' connects kept apart in the log: every line of one comes before the other's, as it
// must while the operation lock serialises them.
inline ::testing::AssertionResult connects_kept_apart(const std::string& log, const std::string& a,
                                                      const std::string& b) {
    auto a_start = log.find("config_file operation=connect tool=" + a);
    auto a_end = log.find("INFO connect tool=" + a);
    auto b_start = log.find("config_file operation=connect tool=" + b);
    auto b_end = log.find("INFO connect tool=" + b);
    if (a_end == std::string::npos || b_end == std::string::npos)
        return ::testing::AssertionFailure() << "an outcome line is missing:\n" << log;
    if (a_end < b_start || b_end < a_start) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the connects interleave:\n" << log;
}

}  // namespace calvedo::testing
